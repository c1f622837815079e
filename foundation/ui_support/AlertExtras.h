#pragma once

#include "platform/desktop/Alerts.h"

#include <functional>
#include <optional>
#include <string>

namespace OV {

// The alerts the program shows, built on `platform::Alerts::shared()`: a sheet on a window
// when one is given and a modal alert otherwise, a plain message, a confirmation the user
// can switch off for good, and the alert for an action on something locked. Main thread
// only. Tests install a platform::FakeAlerts and script the answers.

using AlertCompletion = std::function<void(const platform::AlertResponse&)>;

// The icon of confirmations and locked-action alerts about deleting things.
inline constexpr const char* kTrashIconName = "user-trash";

// With a window, shows the alert as a sheet on it and returns at once; without one
// (`none`), shows it modally and returns after the user answered. Either way the
// completion, when given, then gets the answer.
void showInWindow(const platform::AlertRequest& alert, platform::WindowID window,
                  AlertCompletion completion);

// A modal alert with the message, the extra text (none when nullopt) and one button "OK";
// returns when the user has closed it, after running `then` when given.
void alertWithMessage(const std::string& message, const std::optional<std::string>& extra,
                      const std::function<void()>& then = {});

// Takes away the alert of alertWithMessage with that message and extra text while it is up
// (what it told no longer holds): its call returns.
void withdrawAlertWithMessage(const std::string& message, const std::optional<std::string>& extra);

// Asks the user to confirm an action: the action's button first, then "Cancel". The
// completion (when given) gets true only for the action's button.
//
// With a `dontConfirmKey`, the alert offers "Don't show this confirmation again". Ticking
// it and confirming stores YES under the key in the standard user defaults; from then on
// the completion gets true at once and nothing is shown. Cancelling stores nothing,
// whatever the box says: the user declined this action and agreed to nothing.
void confirmFromWindow(platform::WindowID window, const std::string& iconName,
                       const std::string& message, const std::optional<std::string>& detail,
                       const std::string& action, const std::optional<std::string>& dontConfirmKey,
                       const std::function<void(bool)>& completion);

// Tells the user that an action can't be done because something is locked. When the lock
// may be overridden, the alert has "Cancel" and the action's button, which works only while
// "Override the lock for this operation" is ticked, and the completion gets true for that
// button; otherwise it has one button "OK" and the completion gets false.
void showLockedActionAlertInWindow(platform::WindowID window, const std::string& iconName,
                                   const std::string& message,
                                   const std::optional<std::string>& detail,
                                   const std::string& lockedAction, bool lockOverridable,
                                   const std::function<void(bool)>& completion);

// `confirmFromWindow` and `showLockedActionAlertInWindow` with the trash icon.
void confirmDeletionFromWindow(platform::WindowID window, const std::string& message,
                               const std::optional<std::string>& detail, const std::string& action,
                               const std::optional<std::string>& dontConfirmKey,
                               const std::function<void(bool)>& completion);
void showLockedDeletionAlertInWindow(platform::WindowID window, const std::string& message,
                                     const std::optional<std::string>& detail,
                                     const std::string& lockedAction, bool lockOverridable,
                                     const std::function<void(bool)>& completion);

// A sheet on the window with up to two buttons, each with its own action; an action gets
// the answer code. The first button is shown when its title is given, then the second;
// with neither, the alert shows "OK" as its first button. The first button runs the first
// action; any other answer (the second button, or none) runs the second. When only the
// second title is given, its button is the alert's only one and runs the second action. A
// missing action is skipped.
void alertWithStyle(platform::WindowID window, platform::AlertStyle style,
                    const std::string& message, const std::optional<std::string>& detail,
                    const std::optional<std::string>& button2Title,
                    std::function<void(int)> button2Action,
                    const std::optional<std::string>& button1Title,
                    std::function<void(int)> button1Action);

// A sheet on the window with one button "OK", which runs `onOK` (when given).
void alertWithStyle(platform::WindowID window, platform::AlertStyle style,
                    const std::string& message, const std::optional<std::string>& detail,
                    std::function<void(int)> onOK);

} // namespace OV
