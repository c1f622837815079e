#include "app/shortcuts_ui/KeyboardShortcutView.h"

#include "app/shortcuts_ui/KeyEventCodes.h"
#include "platform/base/Value.h"
#include "platform/desktop/HotKeys.h"
#include "platform/desktop/KeyCodes.h"
#include "shortcuts/KeyboardEvents.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

// The controller's handle on the field: it may outlive the field, which Qt deletes with its
// parent.
class KeyboardShortcutView::Input final : public ShortcutInputView {
public:
    explicit Input(KeyboardShortcutView* view) : view_(view) {}
    void setString(const std::string& string) override {
        if (view_) view_->setString(string);
    }
    void setDelegate(std::weak_ptr<KeyboardShortcutViewDelegate> delegate) override {
        if (view_) view_->setDelegate(std::move(delegate));
    }

private:
    QPointer<KeyboardShortcutView> view_;
};

namespace {

// Assistive technologies see the field as a text field whose value says the shortcut, and
// whose press action clears it for a new recording.
class AccessibleShortcutField final : public QAccessibleWidget {
public:
    explicit AccessibleShortcutField(KeyboardShortcutView* field)
        : QAccessibleWidget(field, QAccessible::EditableText) {}

    QString text(QAccessible::Text t) const override {
        auto* field = static_cast<KeyboardShortcutView*>(widget());
        switch (t) {
        case QAccessible::Name:
            return "Shortcut-recording field";
        case QAccessible::Help:
        case QAccessible::Description:
            return "Record a new keyboard shortcut";
        case QAccessible::Value:
            return field->accessibilityValueDescription();
        default:
            return QAccessibleWidget::text(t);
        }
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction())
            static_cast<KeyboardShortcutView*>(widget())->accessibilityPress();
    }
};

// Asked with the class name of the object's meta-object, which is QWidget's for the field.
QAccessibleInterface* accessibleShortcutField(const QString&, QObject* object) {
    if (auto* field = dynamic_cast<KeyboardShortcutView*>(object))
        return new AccessibleShortcutField(field);
    return nullptr;
}

constexpr qreal borderWidth = 2.0;

} // namespace

KeyboardShortcutView::KeyboardShortcutView(QWidget* parent)
    : QWidget(parent), inputView_(std::make_shared<Input>(this)),
      recorder_(std::make_unique<KeyboardShortcutRecorder>()) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleShortcutField);
        return true;
    }();
    (void)factoryInstalled;
    setObjectName("KeyboardShortcutView");
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setAccessibleName("Shortcut-recording field");
    setAccessibleDescription("Record a new keyboard shortcut");
    backgroundColor_ = palette().color(QPalette::Button);
    borderColor_ = palette().color(QPalette::Mid);
    placeholder_ = "Enter shortcut";

    announcer_ = new QLabel(this);
    announcer_->hide();
    // Qt may have made a plain widget's interface while the field was still being built as a
    // QWidget, which the factory can't tell from others; the next query makes the field's.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this);
        made && !dynamic_cast<AccessibleShortcutField*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));

    recorder_->setOnUpdate([this](KeyboardShortcutRecorder&) { recordingUpdated(); });
    recorder_->setOnStop([this](KeyboardShortcutRecorder&) { recordingStopped(); });
    recorder_->setOnChangedString([this](const std::string& string) { setString(string); });
    // While recording, every key comes here and no hot key fires.
    recorder_->setMonitorInstaller([this] {
        grabKeyboard();
        std::shared_ptr<platform::HotKeys> hotKeys = platform::HotKeys::shared();
        const bool wasSuspended = hotKeys->isSuspended();
        hotKeys->setSuspended(true);
        return platform::ObserverToken([this, hotKeys, wasSuspended] {
            releaseKeyboard();
            if (!wasSuspended) hotKeys->setSuspended(false);
        });
    });
}

// The recorder goes first: its monitor gives the keyboard and the hot keys back.
KeyboardShortcutView::~KeyboardShortcutView() {
    recorder_.reset();
}

void KeyboardShortcutView::setString(const std::string& string) {
    string_ = string;
    update();
}

void KeyboardShortcutView::setDelegate(std::weak_ptr<KeyboardShortcutViewDelegate> delegate) {
    delegate_ = std::move(delegate);
}

void KeyboardShortcutView::setTransparent(bool transparent) {
    transparent_ = transparent;
    update();
}

void KeyboardShortcutView::setBackgroundColor(const QColor& color) {
    backgroundColor_ = color;
    update();
}

void KeyboardShortcutView::setBorderColor(const QColor& color) {
    borderColor_ = color;
    update();
}

void KeyboardShortcutView::setPlaceholder(const QString& placeholder) {
    placeholder_ = placeholder;
    update();
}

void KeyboardShortcutView::setDxFromCenter(double dx) {
    dxFromCenter_ = dx;
    update();
}

void KeyboardShortcutView::setShowsClearButton(bool shows) {
    if (shows && !clearButton_) {
        clearButton_ = new QToolButton(this);
        clearButton_->setText("×");
        clearButton_->setAutoRaise(true);
        clearButton_->setFocusPolicy(Qt::NoFocus);
        clearButton_->setAccessibleName("Clear shortcut");
        clearButton_->setToolTip("Clear shortcut");
        connect(clearButton_, &QToolButton::clicked, this, [this] { clearRecording(); });
        resizeEvent(nullptr);
        clearButton_->show();
    } else if (!shows && clearButton_) {
        delete clearButton_;
        clearButton_ = nullptr;
    }
}

void KeyboardShortcutView::clearRecording() {
    recorder_->clearRecording();
    update();
    if (auto delegate = delegate_.lock())
        delegate->shortcutRecordingCleared(*recorder_, *inputView_);
    announce("Shortcut removed");
}

QString KeyboardShortcutView::accessibilityValueDescription() const {
    if (string_.empty()) return "No recorded shortcut.";
    return QString("Recorded shortcut is: %1.").arg(QString::fromStdString(string_));
}

void KeyboardShortcutView::accessibilityPress() {
    QTimer::singleShot(0, this, [this] {
        clearRecording();
        if (hasFocus())
            startRecording();
        else
            setFocus(Qt::ShortcutFocusReason);
    });
}

QSize KeyboardShortcutView::sizeHint() const {
    const QFontMetrics metrics(font());
    return {std::max(160, metrics.horizontalAdvance(placeholder_) + 40), metrics.height() + 12};
}

bool KeyboardShortcutView::event(QEvent* event) {
    // While recording, every key is the recorder's: none is a shortcut of the window, and
    // Tab doesn't move the focus.
    if (isRecording()) {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            event->accept();
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (recordKeyEvent(static_cast<QKeyEvent&>(*event))) {
                event->accept();
                return true;
            }
            event->ignore();
            return false;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

bool KeyboardShortcutView::recordKeyEvent(const QKeyEvent& event) {
    const std::optional<std::uint16_t> keyCode = virtualKeyCodeOfKeyEvent(event);
    if (!keyCode) return true; // a key that can't be a shortcut: used up, nothing recorded
    using Type = KeyboardShortcutRecorder::EventType;
    const bool press = event.type() == QEvent::KeyPress;
    std::uint64_t flags = eventFlagsOfKeyEvent(event);
    Type type = press ? Type::keyDown : Type::keyUp;
    if (platform::keycode::isModifierKey(*keyCode)) {
        type = Type::flagsChanged;
        // Whether the key's own flag is in the event's state differs between platforms;
        // pressing sets it, letting go clears it.
        const std::uint64_t own = eventFlagOfModifierKeyCode(*keyCode);
        flags = press ? flags | own : flags & ~own;
    }
    return recorder_->handleEvent({type, *keyCode, flags});
}

void KeyboardShortcutView::recordingUpdated() {
    if (auto delegate = delegate_.lock()) {
        delegate->shortcutRecordingUpdated(*recorder_, *inputView_);
        if (recorder_->nextUpdateReplacesRecording())
            delegate->shortcutRecordingDidBegin(*recorder_, *inputView_);
    }
    recorder_->setNextUpdateReplacesRecording(false);
    update();
}

void KeyboardShortcutView::recordingStopped() {
    bool ended = true;
    if (auto delegate = delegate_.lock())
        ended = delegate->shortcutRecordingDidEnd(*recorder_, *inputView_);
    QAccessibleValueChangeEvent changed(this, accessibilityValueDescription());
    QAccessible::updateAccessibility(&changed);
    if (!ended) {
        recorder_->setNextUpdateReplacesRecording(true);
        recorder_->startRecording();
        return;
    }
    // Ended by the focus going elsewhere: it has its place already.
    if (!losingFocus_) {
        if (nextFirstResponder_)
            nextFirstResponder_->setFocus(Qt::TabFocusReason);
        else
            clearFocus();
    }
    announce("Recording ended. " + accessibilityValueDescription());
}

void KeyboardShortcutView::announce(const QString& text) {
    lastAnnouncement_ = text;
    announcer_->setText(text);
    QAccessibleEvent alert(announcer_, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

QString KeyboardShortcutView::shownText() const {
    if (!string_.empty()) return QString::fromStdString(string_);
    return isRecording() ? QString(typeShortcutText) : placeholder_;
}

void KeyboardShortcutView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!transparent_) {
        painter.fillRect(event->rect(), backgroundColor_);
        // A dirty area inside the edges leaves the border as it is.
        if (!rect().adjusted(1, 1, -1, -1).contains(event->rect())) {
            painter.setPen(QPen(borderColor_, borderWidth));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRectF(rect()).adjusted(borderWidth / 2, borderWidth / 2,
                                                     -borderWidth / 2, -borderWidth / 2));
        }
    }
    const bool empty = string_.empty();
    const QString text = shownText();
    painter.setPen(palette().color(empty ? QPalette::PlaceholderText : QPalette::Text));
    const QFontMetricsF metrics(font());
    const qreal x = dxFromCenter_ + (width() - metrics.horizontalAdvance(text)) / 2;
    const qreal y = (height() - metrics.height()) / 2 + metrics.ascent();
    painter.drawText(QPointF(x, y), text);
    if (hasFocus() && !transparent_) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), borderWidth));
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void KeyboardShortcutView::resizeEvent(QResizeEvent*) {
    if (!clearButton_) return;
    const int side = height() - 4;
    clearButton_->setGeometry(width() - side - 2, 2, side, side);
}

void KeyboardShortcutView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Recording takes the whole keyboard and suspends the hot keys, so it starts only when
    // the user brought the focus here (a click, Tab, a hand-over from the field before). A
    // field the window focuses on its own, as it comes up or as its page is switched to,
    // waits for a click, Space or Return.
    switch (event->reason()) {
    case Qt::MouseFocusReason:
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        startRecording();
        break;
    default:
        if (recordsOnAnyFocus_)
            startRecording();
        else
            update();
        break;
    }
}

void KeyboardShortcutView::startRecording() {
    if (isRecording()) return;
    announce("Started to record shortcut");
    recorder_->setNextUpdateReplacesRecording(true);
    recorder_->startRecording();
    update();
    if (onRecordingStarted_) onRecordingStarted_();
}

void KeyboardShortcutView::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    if (hasFocus()) startRecording();
}

void KeyboardShortcutView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        startRecording();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void KeyboardShortcutView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    losingFocus_ = true;
    recorder_->stopRecording();
    losingFocus_ = false;
    update();
}
