#pragma once

#include "shortcuts/ShortcutFeedbackLabel.h"

#include <QLabel>
#include <QPointer>
#include <memory>

// A QLabel as the feedback label of a shortcut controller. The controller holds this small
// object, not the label, which Qt deletes with its parent: once the label has gone, texts
// go nowhere.
//
//     controller->attachInputView(field->inputView(), ShortcutFeedbackQLabel::of(label));
class ShortcutFeedbackQLabel final : public ShortcutFeedbackLabel {
public:
    explicit ShortcutFeedbackQLabel(QLabel* label) : label_(label) {}
    static std::shared_ptr<ShortcutFeedbackLabel> of(QLabel* label) {
        return std::make_shared<ShortcutFeedbackQLabel>(label);
    }

    void setText(const std::string& text) override {
        if (label_) label_->setText(QString::fromStdString(text));
    }
    QLabel* label() const { return label_; }

private:
    QPointer<QLabel> label_;
};
