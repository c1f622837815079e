/*
 * Connects a pasteboard clipboard's two signals to the recorder: a change makes the recorder react
 * to the new pasteboard, and each poll refreshes its candidates for the source application.
 */
#include "capture/recording/PRHelper.h"

#include "capture/clipboard/PasteboardClipboard.h"
#include "capture/recording/PasteboardRecorder.h"
#include "platform/desktop/Workspace.h"

PRHelper::PRHelper(PasteboardRecorder& recorder, OV::PasteboardClipboard& clipboard)
    : recorder_(recorder), changed_(clipboard.changed.connect(
                               [this](OV::Clipboard& changed) { clipboardChanged(changed); })),
      polled_(clipboard.polled.connect([this](OV::PasteboardClipboard& polled, bool changed) {
          clipboardPolled(polled, changed);
      })) {}

void PRHelper::clipboardChanged(OV::Clipboard&) {
    recorder_.reactToChangedPasteboard();
}

void PRHelper::clipboardPolled(OV::PasteboardClipboard&, bool) {
    // Only the frontmost application is offered; when there is none, the recorder gets an empty
    // list.
    std::vector<platform::RunningApplication> candidates;
    if (auto front = platform::Workspace::shared()->frontmostApplication())
        candidates.push_back(std::move(*front));
    recorder_.setSourceAppCandidates(std::move(candidates));
}
