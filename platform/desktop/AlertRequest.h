#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// How serious an alert looks. A warning is what an alert is unless it says otherwise; a
// critical alert is for an action that may lose data.
enum class AlertStyle { warning, informational, critical };

// Everything an alert shows, as a plain value that code below the interface fills in and
// hands to `Alerts` (Alerts.h):
//
//     platform::AlertRequest alert;
//     alert.message = "Delete the clippings?";
//     alert.informativeText = "You can't undo this.";
//     alert.buttons = {"Delete", "Cancel"};               // answer 1000 and 1001
//     alert.suppressionTitle = "Don't show this confirmation again";
//
// The buttons are listed most important first: the first is the default button (Return
// presses it), and a button titled "Cancel" is the one Escape presses. The button at index
// i answers AlertResponse::firstButton + i. An alert without titles shows one "OK" button,
// which answers firstButton.
struct AlertRequest {
    AlertStyle style = AlertStyle::warning;
    std::string message;
    std::string informativeText;
    std::vector<std::string> buttons;
    // A name of the desktop's icon theme ("user-trash"); empty, or a name the theme lacks,
    // shows the style's own icon.
    std::string iconName;
    // When set, the alert shows a check box with this title below its texts; it starts
    // unticked, and the response tells whether the user ticked it.
    std::optional<std::string> suppressionTitle;
    // The answer code of a button that may be pressed only while the check box is ticked
    // (it starts disabled and follows the box). Needs `suppressionTitle`.
    std::optional<int> buttonEnabledBySuppression;

    friend bool operator==(const AlertRequest&, const AlertRequest&) = default;
};

} // namespace platform
