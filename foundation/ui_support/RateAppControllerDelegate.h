#pragma once

class RateAppController;

// Shows the rate-the-app prompt when a RateAppController decides the time has come. It shows
// the prompt now, or postpones it with `remindMeOnDate`, and hands the user's answer back to
// the controller: `rateApp`, `remindMeTomorrow`, `remindMeOnDate` or `dontAskMeAgain`.
class RateAppControllerDelegate {
public:
    virtual ~RateAppControllerDelegate() = default;

    virtual void promptUser(RateAppController& controller) = 0;
};
