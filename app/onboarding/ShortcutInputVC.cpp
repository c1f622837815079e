/*
 * Builds the page from the shared tutorial layout, adding a row with the recording field, a
 * wrapped dark-red feedback label and an empty layout for a subclass's controls. Showing the page
 * attaches the field's input view and the label's feedback wrapper to the command's controller.
 * Hiding and destruction detach them, and attached_ makes repeated calls harmless.
 */
#include "app/onboarding/ShortcutInputVC.h"

#include "app/onboarding/TutorialPages.h"

#include <QHBoxLayout>

ShortcutInputVC::ShortcutInputVC(const QString& title, const QString& text,
                                 std::shared_ptr<GlobalShortcutViewController> shortcut,
                                 QWidget* parent)
    : QWidget(parent), shortcut_(std::move(shortcut)), shortcutView_(new KeyboardShortcutView),
      feedbackLabel_(new QLabel), extraControls_(new QVBoxLayout),
      feedbackText_(ShortcutFeedbackQLabel::of(feedbackLabel_)) {
    shortcutView_->setPlaceholder(noShortcutText);
    feedbackLabel_->setWordWrap(true);
    QPalette warning = feedbackLabel_->palette();
    warning.setColor(QPalette::WindowText, QColor(0xc0, 0x20, 0x20));
    feedbackLabel_->setPalette(warning);

    QVBoxLayout* layout = layOutTutorialPage(*this, title, text);
    auto* shortcutRow = new QHBoxLayout;
    shortcutRow->addWidget(new QLabel("Shortcut:"));
    shortcutRow->addWidget(shortcutView_);
    shortcutRow->addStretch(1);
    layout->addSpacing(8);
    layout->addLayout(shortcutRow);
    layout->addWidget(feedbackLabel_);
    layout->addLayout(extraControls_);
    layout->addStretch();
}

ShortcutInputVC::~ShortcutInputVC() {
    detach();
}

void ShortcutInputVC::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    attach();
    // Typed at once: with no shortcut yet the field records as soon as it has the focus,
    // also when the window gets activated only after the page appeared.
    const bool none = shortcutView_->string().empty();
    shortcutView_->setRecordsOnAnyFocus(none);
    if (none) shortcutView_->setFocus(Qt::ShortcutFocusReason);
}

void ShortcutInputVC::hideEvent(QHideEvent* event) {
    detach();
    QWidget::hideEvent(event);
}

void ShortcutInputVC::attach() {
    // A page without a controller only shows a field that is not attached to anything.
    if (attached_ || !shortcut_) return;
    shortcut_->attachInputView(shortcutView_->inputView(), feedbackText_);
    attached_ = true;
}

void ShortcutInputVC::detach() {
    if (!attached_) return;
    // The same view and feedback objects used in attach tell the controller which ones to drop.
    shortcut_->detachInputView(shortcutView_->inputView().get(), feedbackText_.get());
    attached_ = false;
}
