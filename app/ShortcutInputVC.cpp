/*
 * Lays out a tutorial page that shows a global shortcut and feedback about it. Both labels are
 * connected to the shortcut controller only while the page is shown: showEvent attaches them,
 * while hideEvent and the destructor detach them. attached_ keeps these calls paired, so a
 * repeated attach or detach does nothing.
 */
#include "app/ShortcutInputVC.h"

#include "app/TutorialPages.h"

#include <QHBoxLayout>

ShortcutInputVC::ShortcutInputVC(const QString& title, const QString& text,
                                 std::shared_ptr<GlobalShortcutViewController> gsvc,
                                 QWidget* parent)
    : QWidget(parent), gsvc_(std::move(gsvc)), shortcutView_(new QLabel),
      feedbackLabel_(new QLabel), extraControls_(new QVBoxLayout),
      shortcutText_(std::make_shared<ShortcutTextLabel>(shortcutView_, noShortcutText)),
      feedbackText_(std::make_shared<ShortcutTextLabel>(feedbackLabel_)) {
    QFont bold = shortcutView_->font();
    bold.setBold(true);
    shortcutView_->setFont(bold);
    shortcutView_->setText(noShortcutText);
    feedbackLabel_->setWordWrap(true);
    QPalette warning = feedbackLabel_->palette();
    warning.setColor(QPalette::WindowText, QColor(0xc0, 0x20, 0x20));
    feedbackLabel_->setPalette(warning);

    // What follows is added after what layOutTutorialPage placed: the shortcut row, the feedback,
    // extraControls_, then a stretch that keeps them all at the top.
    QVBoxLayout* layout = layOutTutorialPage(*this, title, text);
    auto* shortcutRow = new QHBoxLayout;
    shortcutRow->addWidget(new QLabel("Shortcut:"));
    shortcutRow->addWidget(shortcutView_, 1);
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
}

void ShortcutInputVC::hideEvent(QHideEvent* event) {
    detach();
    QWidget::hideEvent(event);
}

void ShortcutInputVC::attach() {
    // A page without a controller never attaches, and so never detaches either.
    if (attached_ || !gsvc_) return;
    gsvc_->attachInputView(shortcutText_, feedbackText_);
    attached_ = true;
}

void ShortcutInputVC::detach() {
    if (!attached_) return;
    // Detaches by raw pointer the same two views that attach handed over as shared pointers.
    gsvc_->detachInputView(shortcutText_.get(), feedbackText_.get());
    attached_ = false;
}
