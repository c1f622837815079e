#pragma once

#include "shortcuts/KeyboardShortcutViewDelegate.h"
#include "shortcuts/ShortcutFeedbackLabel.h"
#include "shortcuts/ShortcutInputView.h"
#include "shortcuts/ShortcutRecording.h"

#include <cstdint>
#include <memory>
#include <string>

// Stand-ins for the shortcut field, its label and its recorder: they keep what the
// controller told them, and the field reports recording steps to its delegate on request.

struct RecordedShortcut final : ShortcutRecording {
    bool updated = true;
    std::uint64_t key = noKeyCode;
    std::uint64_t flags = 0;
    std::string text;

    bool updatedRecording() const override { return updated; }
    std::uint64_t keyCode() const override { return key; }
    std::uint64_t modifierFlags() const override { return flags; }
    std::string string() const override { return text; }
};

struct FieldDouble final : ShortcutInputView {
    std::string shown = "(never set)";
    std::weak_ptr<KeyboardShortcutViewDelegate> delegate;

    void setString(const std::string& string) override { shown = string; }
    void setDelegate(std::weak_ptr<KeyboardShortcutViewDelegate> newDelegate) override {
        delegate = std::move(newDelegate);
    }

    // The user clicked the field to record.
    void beginRecording() {
        if (auto target = delegate.lock())
            target->shortcutRecordingDidBegin(RecordedShortcut{}, *this);
    }
    // The user recorded `recording`; returns what the delegate answered.
    bool endRecording(const RecordedShortcut& recording) {
        auto target = delegate.lock();
        return target && target->shortcutRecordingDidEnd(recording, *this);
    }
    void clear() {
        if (auto target = delegate.lock())
            target->shortcutRecordingCleared(RecordedShortcut{}, *this);
    }
};

struct LabelDouble final : ShortcutFeedbackLabel {
    std::string text = "(never set)";
    void setText(const std::string& newText) override { text = newText; }
};
