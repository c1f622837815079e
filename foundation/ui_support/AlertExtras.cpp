/*
 * Builds standard alerts on the shared platform alerts: plain messages, confirmations,
 * locked-action warnings and one- or two-button alerts. Each builder fills an AlertRequest.
 * Confirmations and locked-action alerts pass it to showInWindow, which shows a sheet on a window
 * or a modal alert when there is none. Messages go straight to runModal or withdraw, and
 * alertWithStyle uses an AlertSheetAttacher. Completion lambdas turn the AlertResponse into the
 * bool or button action the caller asked for. A confirmation can be switched off through a
 * user-defaults key, read before showing and set only after a confirmed answer with the box
 * ticked.
 */
#include "foundation/ui_support/AlertExtras.h"

#include "foundation/ui_support/AlertSheetAttacher.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"

#include <utility>

namespace OV {

using platform::AlertRequest;
using platform::AlertResponse;

void showInWindow(const AlertRequest& alert, platform::WindowID window,
                  AlertCompletion completion) {
    const std::shared_ptr<platform::Alerts> alerts = platform::Alerts::shared();
    // With a window, the alert is a sheet and the completion is handed to beginSheet. Without one,
    // runModal blocks and the completion runs before this returns.
    if (window != platform::WindowID::none) {
        alerts->beginSheet(alert, window, std::move(completion));
        return;
    }
    const AlertResponse response = alerts->runModal(alert);
    if (completion) completion(response);
}

namespace {

AlertRequest messageAlert(const std::string& message, const std::optional<std::string>& extra) {
    AlertRequest alert;
    alert.message = message;
    // A missing extra text shows as empty informative text.
    alert.informativeText = extra.value_or("");
    alert.buttons = {"OK"};
    return alert;
}

} // namespace

void alertWithMessage(const std::string& message, const std::optional<std::string>& extra,
                      const std::function<void()>& then) {
    // runModal blocks, so then runs only after the alert is dismissed.
    platform::Alerts::shared()->runModal(messageAlert(message, extra));
    if (then) then();
}

void withdrawAlertWithMessage(const std::string& message, const std::optional<std::string>& extra) {
    // The request is built with the same messageAlert as alertWithMessage uses, from the same two
    // texts.
    platform::Alerts::shared()->withdraw(messageAlert(message, extra));
}

void confirmFromWindow(platform::WindowID window, const std::string& iconName,
                       const std::string& message, const std::optional<std::string>& detail,
                       const std::string& action, const std::optional<std::string>& dontConfirmKey,
                       const std::function<void(bool)>& completion) {
    // A key already set to true skips the alert: completion gets true at once, before this
    // returns.
    if (dontConfirmKey && platform::UserDefaults::standard().boolForKey(*dontConfirmKey)) {
        if (completion) completion(true);
        return;
    }
    AlertRequest alert;
    alert.iconName = iconName;
    alert.message = message;
    alert.informativeText = detail.value_or("");
    // The action is the first button, so only a firstButton response counts as confirmed.
    alert.buttons = {action, "Cancel"};
    if (dontConfirmKey) alert.suppressionTitle = "Don't show this confirmation again";

    // The lambda copies the key and the completion. With a sheet it runs after this call returns,
    // when the caller's references may be gone.
    showInWindow(alert, window, [dontConfirmKey, completion](const AlertResponse& response) {
        const bool confirmed = response.code == AlertResponse::firstButton;
        // Read at the end rather than following the box while it is up: a ticked box
        // followed by Cancel must not switch the confirmation off.
        if (dontConfirmKey && confirmed && response.suppressionChecked)
            platform::UserDefaults::standard().set(*dontConfirmKey, true);
        if (completion) completion(confirmed);
    });
}

void showLockedActionAlertInWindow(platform::WindowID window, const std::string& iconName,
                                   const std::string& message,
                                   const std::optional<std::string>& detail,
                                   const std::string& lockedAction, bool lockOverridable,
                                   const std::function<void(bool)>& completion) {
    AlertRequest alert;
    alert.style = platform::AlertStyle::critical;
    alert.iconName = iconName;
    alert.message = message;
    alert.informativeText = detail.value_or("");
    if (lockOverridable) {
        // Cancel comes first here, so the locked action is the second button, the one tied to the
        // override box.
        alert.buttons = {"Cancel", lockedAction};
        alert.suppressionTitle = "Override the lock for this operation";
        alert.buttonEnabledBySuppression = AlertResponse::secondButton;
    } else {
        alert.buttons = {"OK"};
    }
    showInWindow(alert, window, [lockOverridable, completion](const AlertResponse& response) {
        // Without an override every answer reports false. With one, only the locked-action button
        // reports true.
        if (completion) completion(lockOverridable && response.code == AlertResponse::secondButton);
    });
}

void confirmDeletionFromWindow(platform::WindowID window, const std::string& message,
                               const std::optional<std::string>& detail, const std::string& action,
                               const std::optional<std::string>& dontConfirmKey,
                               const std::function<void(bool)>& completion) {
    // The same confirmation, with the trash icon.
    confirmFromWindow(window, kTrashIconName, message, detail, action, dontConfirmKey, completion);
}

void showLockedDeletionAlertInWindow(platform::WindowID window, const std::string& message,
                                     const std::optional<std::string>& detail,
                                     const std::string& lockedAction, bool lockOverridable,
                                     const std::function<void(bool)>& completion) {
    showLockedActionAlertInWindow(window, kTrashIconName, message, detail, lockedAction,
                                  lockOverridable, completion);
}

void alertWithStyle(platform::WindowID window, platform::AlertStyle style,
                    const std::string& message, const std::optional<std::string>& detail,
                    const std::optional<std::string>& button2Title,
                    std::function<void(int)> button2Action,
                    const std::optional<std::string>& button1Title,
                    std::function<void(int)> button1Action) {
    AlertRequest alert;
    alert.style = style;
    alert.message = message;
    alert.informativeText = detail.value_or("");
    // button1 is added first, so with both titles it is the first button and button2 the second.
    if (button1Title) alert.buttons.push_back(*button1Title);
    if (button2Title) alert.buttons.push_back(*button2Title);
    // A lone second title takes the first place in the alert; it must still run its own
    // action.
    const bool hasFirstButton = button1Title || !button2Title;

    AlertSheetAttacher::create()->beginAlertSheet(
        alert, window,
        [hasFirstButton, button1Action = std::move(button1Action),
         button2Action = std::move(button2Action)](const AlertResponse& response) {
            // With a lone second title, say buttons {"Retry"}, hasFirstButton is false, so its
            // firstButton response still runs button2Action. Every other response also runs
            // button2Action, which gets the response code.
            const bool first = hasFirstButton && response.code == AlertResponse::firstButton;
            const std::function<void(int)>& action = first ? button1Action : button2Action;
            if (action) action(response.code);
        });
}

void alertWithStyle(platform::WindowID window, platform::AlertStyle style,
                    const std::string& message, const std::optional<std::string>& detail,
                    std::function<void(int)> onOK) {
    // OK is button1 with onOK. button2Action is empty, so any response other than the first button
    // runs nothing.
    alertWithStyle(window, style, message, detail, std::nullopt, {}, "OK", std::move(onOK));
}

} // namespace OV
