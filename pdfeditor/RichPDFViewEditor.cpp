/*
 * Keeps the edit state and the tool objects that belong to it for one PDF view. setEditState
 * switches the tools, and setPdfView renews the page overlayer.
 */
#include "pdfeditor/RichPDFViewEditor.h"

#include "pdfeditor/PDFAnnotationDragger.h"
#include "pdfeditor/PDFPageOverlayer.h"
#include "pdfeditor/PDFPopupNoter.h"
#include "platform/pdf/PDFView.h"

std::optional<RichPDFViewEditor::EditState> RichPDFViewEditor::editStateFromRawValue(int rawValue) {
    // For example, 2 gives markup, while -1 or 4 gives nullopt.
    if (rawValue < 0 || rawValue > 3) return std::nullopt;
    return static_cast<EditState>(rawValue);
}

RichPDFViewEditor::RichPDFViewEditor() = default;

RichPDFViewEditor::~RichPDFViewEditor() = default;

void RichPDFViewEditor::setPdfView(platform::pdf::PDFView* view) {
    pdfView_ = view;
    overlayer_ = view ? std::make_unique<PDFPageOverlayer>(*view) : nullptr;
}

void RichPDFViewEditor::setEditState(EditState state) {
    editState_ = state;
    // Listeners hear the signal before the tools switch, so inside it dragger() and popupNoter()
    // still return the previous state's tools.
    emit editStateChanged(state);
    // The new tool is made before the old one goes, as a fresh write replaces it.
    auto dragger = state == EditState::cursorarrow && pdfView_
                       ? std::make_unique<PDFAnnotationDragger>(*pdfView_)
                       : nullptr;
    dragger_ = std::move(dragger);
    // The overlayer is null until a view is given, and every state but markup turns markup mode
    // off.
    if (overlayer_) overlayer_->setInMarkupMode(state == EditState::markup);
    auto noter = state == EditState::popupNote && pdfView_
                     ? std::make_unique<PDFPopupNoter>(*pdfView_)
                     : nullptr;
    popupNoter_ = std::move(noter);
}
