/*
 * Shows a clipping's text in a text edit and writes edits back into the clipping when the view
 * loses focus. Rich text goes through the text beautifier both ways: it is beautified for display
 * and restored to the original on the way back. showing_ marks changes the delegate makes itself,
 * so only the user's changes set textViewEdited_. That flag decides whether focus-out stores and
 * saves the text or only reports it unchanged.
 */
#include "app/POTextViewDelegate.h"

#include "app/QtTextConversions.h"
#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"

#include <QEvent>
#include <QTextEdit>

POTextViewDelegate::POTextViewDelegate(QTextEdit& textView, const TextObject& text,
                                       std::shared_ptr<const TextBeautifier> textBeautifier,
                                       std::shared_ptr<PasteboardContents> contents,
                                       OnEditedText onEditedText)
    : QObject(&textView), isRichText_(std::holds_alternative<platform::AttributedString>(text)),
      textView_(&textView), textBeautifier_(std::move(textBeautifier)),
      contents_(std::move(contents)), onEditedText_(std::move(onEditedText)) {
    // The given text is const, so links are restored in a copy.
    TextObject copy = text;
    if (auto* rich = std::get_if<platform::AttributedString>(&copy))
        textBeautifier_->restoreLinksInText(*rich);
    showText(copy);
    textView.moveCursor(QTextCursor::Start);
    textView.ensureCursorVisible();
    connect(&textView, &QTextEdit::textChanged, this, &POTextViewDelegate::textDidChange);
    textView.installEventFilter(this);
}

void POTextViewDelegate::showText(const TextObject& text) {
    if (!textView_) return;
    showing_ = true;
    QPalette palette = textView_->palette();
    palette.setColor(QPalette::Link, qColorOf(textBeautifier_->linkColor));
    textView_->setPalette(palette);
    textView_->clear();
    if (const auto* plain = std::get_if<std::string>(&text)) {
        textView_->setFont(qFontOf(textBeautifier_->plainTextFont));
        if (textBeautifier_->defaultTextColor)
            textView_->setTextColor(qColorOf(*textBeautifier_->defaultTextColor));
        textView_->setPlainText(QString::fromStdString(*plain));
    } else {
        const TextObject shown = textBeautifier_->beautifyText(text);
        textView_->setHtml(htmlOf(std::get<platform::AttributedString>(shown)));
    }
    showing_ = false;
}

TextObject POTextViewDelegate::textInView() const {
    // Plain text is whatever the view holds; rich text is parsed back from the view's HTML.
    if (!isRichText_) return textView_->toPlainText().toStdString();
    auto rich = attributedStringOfHTML(textView_->toHtml());
    // HTML that can't be parsed falls back to plain text.
    if (!rich) return textView_->toPlainText().toStdString();
    textBeautifier_->restoreOriginalText(*rich);
    return *rich;
}

void POTextViewDelegate::textDidChange() {
    if (!showing_) textViewEdited_ = true;
}

void POTextViewDelegate::textDidEndEditing() {
    if (!textView_ || !contents_->isValid()) return;
    // Unedited text is still reported, with false, and nothing is saved.
    if (!textViewEdited_) {
        if (onEditedText_) onEditedText_(textInView(), false);
        return;
    }
    const TextObject text = textInView();
    contents_->preserveAnyFaultsOfItemsDuring([&] { setContentsFromObject(text, *contents_); });
    if (auto* context = contents_->context()) saveOrError(*context, "Can't save written text");
    if (onEditedText_) onEditedText_(text, true);
    // Rich text is shown again in its beautified form; showing_ keeps this from counting as an
    // edit.
    if (isRichText_) showText(text);
    textViewEdited_ = false;
}

bool POTextViewDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (watched == textView_ && event->type() == QEvent::FocusOut) textDidEndEditing();
    return false;
}
