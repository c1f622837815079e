#pragma once

#include "shortcuts/KeyboardShortcutRecorder.h"
#include "shortcuts/KeyboardShortcutViewDelegate.h"
#include "shortcuts/ShortcutInputView.h"

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QKeyEvent;
class QLabel;
class QToolButton;

// The field in which the user records a shortcut. It shows the current shortcut, or
// "Enter shortcut" when there is none, and records while it has the keyboard focus: the
// first key or modifier pressed replaces the old shortcut, and letting go of everything
// ends the recording (KeyboardShortcutRecorder.h; a bare Escape ends it unchanged, a bare
// Delete empties it). Each step goes to its delegate, the shortcut controller the field is
// attached to:
//
//     auto* field = new KeyboardShortcutView(page);
//     controller->attachInputView(field->inputView(), label->feedback());
//
// While recording, the field holds the keyboard grab (on X11 a grab of the whole keyboard)
// and the global hot keys are suspended (platform::HotKeys::setSuspended), so pressing a
// combination that is already a hot key records it instead of running its command.
//
// Keys are read by their X key code (QKeyEvent::nativeScanCode, evdev codes, which is what
// Qt's xcb platform gives) and recorded as virtual key codes (platform/desktop/KeyCodes.h).
// Main thread only.
class KeyboardShortcutView : public QWidget {
public:
    explicit KeyboardShortcutView(QWidget* parent = nullptr);
    ~KeyboardShortcutView() override;

    // What the controller talks to; it lives as long as the field or its last holder, and
    // does nothing once the field has gone.
    const std::shared_ptr<ShortcutInputView>& inputView() const { return inputView_; }

    // The text shown: a shortcut, or "" for the placeholder.
    const std::string& string() const { return string_; }
    void setString(const std::string& string);
    void setDelegate(std::weak_ptr<KeyboardShortcutViewDelegate> delegate);

    bool isTransparent() const { return transparent_; }
    void setTransparent(bool transparent);
    const QColor& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& color);
    const QColor& borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color);
    // Shown while there is no shortcut; "" shows nothing.
    const QString& placeholder() const { return placeholder_; }
    // Shown instead while an empty field records.
    static constexpr const char* typeShortcutText = "Type the shortcut";
    // The text the field draws now.
    QString shownText() const;
    void setPlaceholder(const QString& placeholder);
    // Points of the text's shift from the centre.
    double dxFromCenter() const { return dxFromCenter_; }
    void setDxFromCenter(double dx);
    // Gets the focus after a recording; none takes the focus from the field.
    QWidget* nextFirstResponder() const { return nextFirstResponder_; }
    void setNextFirstResponder(QWidget* widget) { nextFirstResponder_ = widget; }
    // A button inside the field, on its right, that clears the shortcut.
    void setShowsClearButton(bool shows);
    QToolButton* clearButton() const { return clearButton_; }

    // Whether any focus starts a recording, also one the window gives as it comes up or is
    // activated (a page that asks for a shortcut at once); otherwise only the user's does.
    void setRecordsOnAnyFocus(bool records) { recordsOnAnyFocus_ = records; }

    // Runs each time the field starts to record.
    void setOnRecordingStarted(std::function<void()> block) {
        onRecordingStarted_ = std::move(block);
    }

    KeyboardShortcutRecorder& recorder() { return *recorder_; }
    bool isRecording() const { return recorder_ && recorder_->isRecording(); }

    // Empties the shortcut and tells the delegate (the clear button's action).
    void clearRecording();
    // "Recorded shortcut is: Ctrl+Alt+V." or "No recorded shortcut."
    QString accessibilityValueDescription() const;
    // The last text spoken to assistive technologies.
    const QString& lastAnnouncement() const { return lastAnnouncement_; }
    // What a press from assistive technologies does, queued: empties the shortcut and takes
    // the focus, so recording starts afresh.
    void accessibilityPress();

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Input;

    void startRecording();
    void recordingUpdated();
    void recordingStopped();
    // Hands a key event to the recorder; whether it was used up.
    bool recordKeyEvent(const QKeyEvent& event);
    void announce(const QString& text);

    std::shared_ptr<ShortcutInputView> inputView_;
    std::unique_ptr<KeyboardShortcutRecorder> recorder_;
    std::weak_ptr<KeyboardShortcutViewDelegate> delegate_;
    std::string string_;
    bool transparent_ = false;
    QColor backgroundColor_;
    QColor borderColor_;
    QString placeholder_;
    bool recordsOnAnyFocus_ = false;
    double dxFromCenter_ = 0;
    QPointer<QWidget> nextFirstResponder_;
    QToolButton* clearButton_ = nullptr;
    // Speaks announcements: an alert of a hidden label, as Qt has no announcement call.
    QLabel* announcer_ = nullptr;
    QString lastAnnouncement_;
    bool losingFocus_ = false;
    std::function<void()> onRecordingStarted_;
};
