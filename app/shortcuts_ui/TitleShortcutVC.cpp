/*
 * Builds the base settings row: a title, a shortcut field and a feedback label in one horizontal
 * layout with no margins, with the field attached to the shortcut controller from construction
 * until destruction.
 */
#include "app/shortcuts_ui/TitleShortcutVC.h"

#include "app/shortcuts_ui/KeyboardShortcutView.h"
#include "app/shortcuts_ui/ShortcutFeedbackQLabel.h"

#include <QHBoxLayout>
#include <QLabel>

TitleShortcutVC::TitleShortcutVC(const QString& title,
                                 std::shared_ptr<KeyboardShortcutViewController> shortcutController,
                                 QWidget* parent)
    : QWidget(parent), shortcutController_(std::move(shortcutController)),
      titleLabel_(new QLabel(title, this)), feedbackLabel_(new QLabel(this)),
      shortcutView_(new KeyboardShortcutView(this)),
      feedback_(ShortcutFeedbackQLabel::of(feedbackLabel_)), layout_(new QHBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->addWidget(titleLabel_);
    layout_->addWidget(shortcutView_);
    // Stretch 1 gives the feedback label the row's spare width, so controls that subclasses add
    // later sit at the far right.
    layout_->addWidget(feedbackLabel_, 1);
    shortcutView_->setPlaceholder("");
    feedbackLabel_->setForegroundRole(QPalette::PlaceholderText);
    if (shortcutController_) {
        shortcutController_->attachInputView(shortcutView_->inputView(), feedback_);
    } else {
        shortcutView_->hide();
        feedbackLabel_->hide();
    }
}

TitleShortcutVC::~TitleShortcutVC() {
    // Detaches the same field and feedback object that were attached while both still exist,
    // because QWidget's destructor deletes the child widgets only after this destructor runs.
    if (shortcutController_)
        shortcutController_->detachInputView(shortcutView_->inputView().get(), feedback_.get());
}
