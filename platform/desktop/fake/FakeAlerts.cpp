/*
 * Fakes the alert service from a script: answerNext queues answers, and takeAnswer hands them out
 * front first. A modal alert uses one answer as soon as it is shown, while a sheet uses one only
 * when endSheet ends it. Every alert shown is appended to shown_. Each sheet also waits in
 * openSheets_ with its completion until endSheet or withdraw removes it.
 */
#include "platform/desktop/fake/FakeAlerts.h"

#include <utility>

namespace platform {

void FakeAlerts::answerNext(AlertResponse answer) {
    answers_.push_back(answer);
}

AlertResponse FakeAlerts::takeAnswer() {
    // An exhausted script answers a value-initialized AlertResponse, not an error.
    if (answers_.empty()) return {};
    AlertResponse answer = answers_.front();
    answers_.pop_front();
    return answer;
}

AlertResponse FakeAlerts::runModal(const AlertRequest& alert) {
    // Modal alerts never enter openSheets_, so withdraw can't end them; they are answered before
    // this returns.
    shown_.push_back({alert, WindowID::none, false});
    return takeAnswer();
}

void FakeAlerts::beginSheet(const AlertRequest& alert, WindowID window, Completion completion) {
    shown_.push_back({alert, window, true});
    openSheets_.push_back({alert, std::move(completion)});
}

void FakeAlerts::withdraw(const AlertRequest& alert) {
    // Recorded even when no open sheet matches, such as a modal alert already answered.
    withdrawn_.push_back(alert);
    // Taken out first: a completion may show or withdraw another alert.
    std::vector<Completion> ended;
    // Every open sheet equal to the request ends, not only the first one.
    for (auto it = openSheets_.begin(); it != openSheets_.end();) {
        if (it->alert == alert) {
            ended.push_back(std::move(it->completion));
            it = openSheets_.erase(it);
        } else {
            ++it;
        }
    }
    // Withdrawn sheets get a value-initialized response and consume no scripted answer.
    for (const Completion& completion : ended)
        if (completion) completion(AlertResponse{});
}

bool FakeAlerts::endSheet() {
    if (openSheets_.empty()) return false;
    // Taken out first: the completion may show the next alert.
    Completion completion = std::move(openSheets_.front().completion);
    openSheets_.pop_front();
    // The answer is taken after the sheet is removed, so openSheetCount already excludes it while
    // the completion runs.
    const AlertResponse answer = takeAnswer();
    if (completion) completion(answer);
    return true;
}

} // namespace platform
