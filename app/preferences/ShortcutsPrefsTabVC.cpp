/*
 * Builds the shortcuts page as a grid with one row per command: a title, and, where a controller
 * was given, a recording field and a wrapping feedback label. While the page is shown, each
 * controller is attached to its field's input view and feedback; it is detached when the page is
 * hidden or destroyed. While attached, the page filters its window's events, so Escape dismisses
 * every refusal. Starting a recording in one field dismisses the other fields' refusals. After
 * each layout request, the top-level window grows when the enclosing scroll area is too short for
 * the page. ShortcutsTab wraps the page as a PreferencesTabVC, so the page is only built on the
 * tab's first view() call.
 */
#include "app/preferences/ShortcutsPrefsTabVC.h"

#include "app/shortcuts_ui/KeyboardShortcutView.h"
#include "app/shortcuts_ui/ShortcutFeedbackQLabel.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

const std::array<const char*, ShortcutsPrefsTabVC::commandCount>& ShortcutsPrefsTabVC::titles() {
    // Built once on first call, in the same order as Controllers, so a row index is also a command
    // index.
    static const std::array<const char*, commandCount> titles{"Show or hide the queue window:",
                                                              "Copy into the queue:",
                                                              "Cut into the queue:",
                                                              "Paste the next clipping:",
                                                              "Paste the last clipping:",
                                                              "Paste all clippings:",
                                                              "Clear the queue:"};
    return titles;
}

ShortcutsPrefsTabVC::ShortcutsPrefsTabVC(Controllers controllers, QWidget* parent)
    : QWidget(parent) {
    setObjectName("ShortcutsPrefsTabVC");
    auto* grid = new QGridLayout;
    // Column 2 holds the feedback labels and takes all spare width, so the fields in column 1 keep
    // their size.
    grid->setColumnStretch(2, 1);
    for (std::size_t command = 0; command < commandCount; ++command) {
        Shortcut& shortcut = shortcuts_[command];
        shortcut.controller = std::move(controllers[command]);
        const int row = static_cast<int>(command);
        grid->addWidget(new QLabel(titles()[command], this), row, 0, Qt::AlignRight);
        // A row without a controller gets only its title; its view, label and feedback stay null,
        // and attach, detach and dismissRefusals skip it by testing the controller.
        if (!shortcut.controller) continue;
        shortcut.view = new KeyboardShortcutView(this);
        shortcut.view->setShowsClearButton(true);
        // Room for the longest names ("Ctrl+Alt+Shift+Super+F12") whatever a message asks.
        shortcut.view->setMinimumWidth(
            std::max(shortcut.view->sizeHint().width(),
                     shortcut.view->fontMetrics().horizontalAdvance("Ctrl+Alt+Shift+F12") + 48));
        shortcut.label = new QLabel(this);
        shortcut.label->setForegroundRole(QPalette::PlaceholderText);
        // A message wraps within its column; it never takes width from the fields.
        shortcut.label->setWordWrap(true);
        shortcut.label->setMinimumWidth(120);
        // With an Ignored horizontal policy, a long message's size hint never widens the column;
        // the label only wraps within the width it is given, never less than 120.
        shortcut.label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        shortcut.feedback = ShortcutFeedbackQLabel::of(shortcut.label);
        // A recording elsewhere leaves the refusals of the others behind.
        shortcut.view->setOnRecordingStarted([this, &shortcut] { dismissRefusals(&shortcut); });
        grid->addWidget(shortcut.view, row, 1, Qt::AlignVCenter);
        grid->addWidget(shortcut.label, row, 2);
    }
    auto* hint = new QLabel("Click a field and press the new shortcut; Escape keeps the old one, "
                            "Backspace or Delete removes it.",
                            this);
    hint->setObjectName("hint");
    hint->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(hint);
    // The stretch keeps the rows and hint at the top when the page is taller than they need.
    layout->addStretch(1);
}

ShortcutsPrefsTabVC::~ShortcutsPrefsTabVC() {
    // Detaching here covers a page destroyed while still shown, so the controllers do not keep
    // this page's input views and feedback.
    detach();
}

bool ShortcutsPrefsTabVC::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // A label's new text asks for a new layout: once it is done, see what fits.
    if (event->type() == QEvent::LayoutRequest && isVisible())
        QTimer::singleShot(0, this, [this] { makeRoomForMessages(); });
    return handled;
}

// The needed height is the page's heightForWidth at the viewport width, else its minimum height.
// Example: viewport 300 high, page needs 340, so the window grows 40, from 400 to 440. If its
// frame top is 600 with 30 of frame and the free area ends at 1039, the overflow is
// 600+30+440-1-1039 = 30, and the window moves up 30.
void ShortcutsPrefsTabVC::makeRoomForMessages() {
    QScrollArea* scroller = nullptr;
    for (QWidget* up = parentWidget(); up && !scroller; up = up->parentWidget())
        scroller = qobject_cast<QScrollArea*>(up);
    if (!scroller || !scroller->widget() || !isVisible()) return;
    // The page measured is the scroll area's widget, the tab's whole view, not only this widget.
    QWidget* page = scroller->widget();
    const int width = scroller->viewport()->width();
    const int needed =
        page->hasHeightForWidth() ? page->heightForWidth(width) : page->minimumSizeHint().height();
    const int shortBy = needed - scroller->viewport()->height();
    if (shortBy <= 0) return;
    QWidget* top = window();
    int height = top->height() + shortBy;
    if (const QScreen* screen = top->screen()) {
        const QRect room = screen->availableGeometry();
        const int frame = top->frameGeometry().height() - top->height();
        height = std::min(height, room.height() - frame);
        // Grown downwards as far as there is room, then moved up.
        const int overflow = top->frameGeometry().top() + frame + height - 1 - room.bottom();
        if (overflow > 0) top->move(top->x(), std::max(room.top(), top->y() - overflow));
    }
    // The window only grows: a height capped below the current one leaves it as it is.
    if (height > top->height()) top->resize(top->width(), height);
}

void ShortcutsPrefsTabVC::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    attach();
}

void ShortcutsPrefsTabVC::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    detach();
}

bool ShortcutsPrefsTabVC::eventFilter(QObject* watched, QEvent* event) {
    if (watched == escapeWindow_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        dismissRefusals();
    return false;
}

void ShortcutsPrefsTabVC::dismissRefusals(const Shortcut* except) {
    for (const Shortcut& shortcut : shortcuts_)
        if (&shortcut != except && shortcut.controller) shortcut.controller->dismissRefusal();
}

void ShortcutsPrefsTabVC::attach() {
    // The guard keeps repeated show events from installing the filter or attaching the controllers
    // twice.
    if (attached_) return;
    attached_ = true;
    // Key presses nobody took go up to the window, Escape among them.
    escapeWindow_ = window();
    escapeWindow_->installEventFilter(this);
    for (const Shortcut& shortcut : shortcuts_)
        if (shortcut.controller)
            shortcut.controller->attachInputView(shortcut.view->inputView(), shortcut.feedback);
}

void ShortcutsPrefsTabVC::detach() {
    if (!attached_) return;
    attached_ = false;
    if (escapeWindow_) escapeWindow_->removeEventFilter(this);
    escapeWindow_ = nullptr;
    for (const Shortcut& shortcut : shortcuts_)
        if (shortcut.controller)
            shortcut.controller->detachInputView(shortcut.view->inputView().get(),
                                                 shortcut.feedback.get());
}

namespace {

class ShortcutsTab final : public PreferencesTabVC {
public:
    explicit ShortcutsTab(ShortcutsPrefsTabVC::Controllers controllers)
        : controllers_(std::move(controllers)) {}

private:
    // Runs once, from view(); the page is made without a parent and the layout reparents it into
    // the view.
    void loadView(QWidget& view) override {
        auto* layout = new QVBoxLayout(&view);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new ShortcutsPrefsTabVC(controllers_));
    }

    // The shared pointers are copied into the page, so the tab and the page both hold the
    // controllers.
    ShortcutsPrefsTabVC::Controllers controllers_;
};

} // namespace

std::unique_ptr<PreferencesTabVC> ShortcutsPrefsTabVC::makeTab(Controllers controllers) {
    return std::make_unique<ShortcutsTab>(std::move(controllers));
}
