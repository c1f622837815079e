#include "app/preview/POTextViewDelegate.h"

#include "app/presentation/QtTextConversions.h"
#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"

#include <QEvent>
#include <QTextBlock>
#include <QTextEdit>

namespace {

// The property of a character's format that names the run of the original text it came
// from.
constexpr int originalRunProperty = QTextFormat::UserProperty + 1;

// A line break within a block, as <br> gives it, is a line break of the text.
QString withLineBreaks(QString text) {
    return text.replace(QChar::LineSeparator, QChar('\n'));
}

// The document's characters with "\n" between its blocks: positions in it are document
// positions.
QString documentText(const QTextDocument& document) {
    QString text;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin()) text += QChar('\n');
        text += withLineBreaks(block.text());
    }
    return text;
}

} // namespace

POTextViewDelegate::POTextViewDelegate(QTextEdit& textView, const TextObject& text,
                                       std::shared_ptr<const TextBeautifier> textBeautifier,
                                       std::shared_ptr<PasteboardContents> contents,
                                       OnEditedText onEditedText)
    : QObject(&textView), isRichText_(std::holds_alternative<platform::AttributedString>(text)),
      textView_(&textView), textBeautifier_(std::move(textBeautifier)),
      contents_(std::move(contents)), onEditedText_(std::move(onEditedText)) {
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
        tagOriginalRuns(std::get<platform::AttributedString>(text));
    }
    showing_ = false;
}

// Marks each character of the view with the run of the original text it shows, so that
// edits are stored with the original look rather than the restyled one. A text the view
// holds differently (the HTML bridge changed characters) stays untagged.
void POTextViewDelegate::tagOriginalRuns(const platform::AttributedString& original) {
    runAttributes_.clear();
    QTextDocument& document = *textView_->document();
    const std::u16string_view characters = original.utf16();
    const QStringView wanted(characters.data(), qsizetype(characters.size()));
    QString shown = documentText(document);
    // The HTML of a last paragraph with a style ends it with a line break of its own, which
    // the view may show as a blank: it goes.
    if (shown.size() == wanted.size() + 1 && shown.back().isSpace()) {
        QTextCursor end(&document);
        end.movePosition(QTextCursor::End);
        end.deletePreviousChar();
        shown.chop(1);
    }
    if (shown != wanted) return;
    original.enumerateAttributes(
        {0, original.length()},
        [&](const platform::TextAttributes& attributes, platform::TextRange range, bool&) {
            QTextCursor cursor(&document);
            cursor.setPosition(int(range.location));
            cursor.setPosition(int(range.location + range.length), QTextCursor::KeepAnchor);
            QTextCharFormat tag;
            tag.setProperty(originalRunProperty, int(runAttributes_.size()));
            cursor.mergeCharFormat(tag);
            runAttributes_.push_back(attributes);
        });
}

// The view's text with each character in the look of the original run it came from;
// typed characters take the run of the characters they were typed beside.
platform::AttributedString POTextViewDelegate::taggedTextInView() const {
    platform::AttributedString text;
    const platform::TextAttributes none;
    const platform::TextAttributes* last = &none;
    const QTextDocument& document = *textView_->document();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin()) text.append("\n", *last);
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QVariant run = fragment.fragment().charFormat().property(originalRunProperty);
            if (run.isValid() && std::size_t(run.toInt()) < runAttributes_.size())
                last = &runAttributes_[std::size_t(run.toInt())];
            text.append(withLineBreaks(fragment.fragment().text()).toStdString(), *last);
        }
    }
    return text;
}

TextObject POTextViewDelegate::textInView() const {
    if (!isRichText_) return textView_->toPlainText().toStdString();
    if (!runAttributes_.empty()) return taggedTextInView();
    auto rich = attributedStringOfHTML(textView_->toHtml());
    if (!rich) return textView_->toPlainText().toStdString();
    textBeautifier_->restoreOriginalText(*rich);
    return *rich;
}

void POTextViewDelegate::textDidChange() {
    if (!showing_) textViewEdited_ = true;
}

void POTextViewDelegate::textDidEndEditing() {
    if (!textView_ || !contents_->isValid()) return;
    if (!textViewEdited_) {
        if (onEditedText_) onEditedText_(textInView(), false);
        return;
    }
    const TextObject text = textInView();
    contents_->preserveAnyFaultsOfItemsDuring([&] { setContentsFromObject(text, *contents_); });
    if (auto* context = contents_->context()) saveOrError(*context, "Can't save written text");
    if (onEditedText_) onEditedText_(text, true);
    if (isRichText_) showText(text);
    textViewEdited_ = false;
}

bool POTextViewDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (watched == textView_ && event->type() == QEvent::FocusOut) textDidEndEditing();
    return false;
}
