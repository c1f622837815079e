// Not used by the program yet: the clipping preview popover.
#pragma once

#include "app/preview/TextBeautifier.h"
#include "model/ContextExtras.h"
#include "model/PasteboardContentsItem.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class PasteboardContents;
class QTextEdit;

// Shows a clipping's text in a text view and writes the user's edits back into the
// clipping. The text appears with its original links (in the beautifier's link colour);
// plain text in the beautifier's plain font and default colour, rich text restyled by the
// beautifier. When editing ends (the view loses the focus) an edited text goes, with the
// beautification undone, into the clipping's first text item and is saved ("Can't save
// written text"); `onEditedText` gets the text and whether it changed. A clipping deleted
// meanwhile is neither written nor reported.
//
// Rich text reaches the view as HTML (platform/text); each character remembers the run of
// the original text it shows, so an edited rich text keeps its own look, not the
// beautifier's. Should the view hold the text differently from the original (a structure
// HTML can't carry), an edit is read back from the view's HTML with the beautification
// undone where it can be.
class POTextViewDelegate : public QObject {
public:
    using OnEditedText = std::function<void(const TextObject& text, bool changed)>;

    POTextViewDelegate(QTextEdit& textView, const TextObject& text,
                       std::shared_ptr<const TextBeautifier> textBeautifier,
                       std::shared_ptr<PasteboardContents> contents, OnEditedText onEditedText);

    bool isRichText() const { return isRichText_; }
    bool textViewEdited() const { return textViewEdited_; }

    void textDidChange();
    void textDidEndEditing();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The text as the view holds it now.
    TextObject textInView() const;
    void showText(const TextObject& text);
    void tagOriginalRuns(const platform::AttributedString& original);
    platform::AttributedString taggedTextInView() const;

    bool isRichText_ = false;
    bool textViewEdited_ = false;
    bool showing_ = false;
    QPointer<QTextEdit> textView_;
    std::shared_ptr<const TextBeautifier> textBeautifier_;
    std::shared_ptr<PasteboardContents> contents_;
    OnEditedText onEditedText_;
    // The attributes of the original text's runs, which the view's characters name.
    std::vector<platform::TextAttributes> runAttributes_;
};
