#pragma once

#include "shortcuts/ShortcutFeedbackLabel.h"
#include "shortcuts/ShortcutInputView.h"

#include <QLabel>
#include <QPointer>
#include <string>

// A plain label through which a shortcut controller shows a shortcut (as a field that
// records nothing) or its feedback. The label belongs to its window; this object only
// writes into it while the label lives. An empty text shows the placeholder.
class ShortcutTextLabel final : public ShortcutInputView, public ShortcutFeedbackLabel {
public:
    explicit ShortcutTextLabel(QLabel* label, std::string placeholder = {})
        : label_(label), placeholder_(std::move(placeholder)) {}

    QLabel* label() const { return label_; }
    // What the controller wrote last.
    const std::string& text() const { return text_; }

    void setString(const std::string& string) override { setText(string); }
    void setDelegate(std::weak_ptr<KeyboardShortcutViewDelegate>) override {}
    void setText(const std::string& text) override {
        text_ = text;
        if (label_) label_->setText(QString::fromStdString(text.empty() ? placeholder_ : text));
    }

private:
    QPointer<QLabel> label_;
    std::string placeholder_;
    std::string text_;
};
