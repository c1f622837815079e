#pragma once

namespace platform {

// How the user ended an alert: the code of the button pressed, and whether the alert's
// check box was ticked at that moment (always false for an alert without one).
//
// Button codes count from `firstButton` in the order of AlertRequest::buttons, so a
// two-button alert answers 1000 or 1001. An alert that went away without any button being
// pressed (closed along with its window, or shown where no alert can be) answers `aborted`,
// which no caller may take for a yes.
struct AlertResponse {
    static constexpr int firstButton = 1000;
    static constexpr int secondButton = 1001;
    static constexpr int thirdButton = 1002;
    static constexpr int aborted = -1001;

    int code = aborted;
    bool suppressionChecked = false;

    friend bool operator==(const AlertResponse&, const AlertResponse&) = default;
};

} // namespace platform
