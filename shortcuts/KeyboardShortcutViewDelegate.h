#pragma once

class ShortcutInputView;
class ShortcutRecording;

// What a shortcut field tells the object that decides about its recordings (a shortcut
// controller) as the user records: the recording began, changed, was cleared with the
// field's clear button, or ended. Every operation has a default that does nothing, so a
// delegate implements only those it cares about.
class KeyboardShortcutViewDelegate {
public:
    virtual ~KeyboardShortcutViewDelegate() = default;

    virtual void shortcutRecordingDidBegin(const ShortcutRecording& recorder,
                                           ShortcutInputView& view) {}
    virtual void shortcutRecordingUpdated(const ShortcutRecording& recorder,
                                          ShortcutInputView& view) {}
    virtual void shortcutRecordingCleared(const ShortcutRecording& recorder,
                                          ShortcutInputView& view) {}
    // Whether the recording is over; false makes the field record again.
    virtual bool shortcutRecordingDidEnd(const ShortcutRecording& recorder,
                                         ShortcutInputView& view) {
        return true;
    }
};
