#include "platform/desktop/fake/FakeAlerts.h"

#include <utility>

namespace platform {

void FakeAlerts::answerNext(AlertResponse answer) {
    answers_.push_back(answer);
}

AlertResponse FakeAlerts::takeAnswer() {
    if (answers_.empty()) return {};
    AlertResponse answer = answers_.front();
    answers_.pop_front();
    return answer;
}

AlertResponse FakeAlerts::runModal(const AlertRequest& alert) {
    shown_.push_back({alert, WindowID::none, false});
    return takeAnswer();
}

void FakeAlerts::beginSheet(const AlertRequest& alert, WindowID window, Completion completion) {
    shown_.push_back({alert, window, true});
    openSheets_.push_back(std::move(completion));
}

bool FakeAlerts::endSheet() {
    if (openSheets_.empty()) return false;
    // Taken out first: the completion may show the next alert.
    Completion completion = std::move(openSheets_.front());
    openSheets_.pop_front();
    const AlertResponse answer = takeAnswer();
    if (completion) completion(answer);
    return true;
}

} // namespace platform
