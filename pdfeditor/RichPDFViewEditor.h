#pragma once

#include "platform/pdf/PDFView.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

class PDFAnnotationDragger;
class PDFPageOverlayer;
class PDFPopupNoter;
namespace platform::pdf {
class PDFView;
}

// The editor's state: which tool is on for its PDF view. Every write of editState (also of
// the same value) announces editStateChanged and then switches the tools: the dragger for
// cursorarrow, the view's markup mode for markup, the note dropper for popupNote. Giving
// the editor a view makes a fresh page overlayer for it; the tools follow at the next
// write of editState.
class RichPDFViewEditor : public QObject {
    Q_OBJECT
public:
    enum class EditState { none = 0, cursorarrow = 1, markup = 2, popupNote = 3 };
    // The state of a raw value; nothing outside 0 to 3.
    static std::optional<EditState> editStateFromRawValue(int rawValue);
    static int rawValue(EditState state) { return static_cast<int>(state); }

    RichPDFViewEditor();
    ~RichPDFViewEditor() override;

    platform::pdf::PDFView* pdfView() const { return pdfView_; }
    void setPdfView(platform::pdf::PDFView* view);

    EditState editState() const { return editState_; }
    void setEditState(EditState state);

    PDFAnnotationDragger* dragger() const { return dragger_.get(); }
    PDFPageOverlayer* overlayer() const { return overlayer_.get(); }
    PDFPopupNoter* popupNoter() const { return popupNoter_.get(); }

signals:
    void editStateChanged(RichPDFViewEditor::EditState state);

private:
    QPointer<platform::pdf::PDFView> pdfView_;
    EditState editState_ = EditState::none;
    std::unique_ptr<PDFAnnotationDragger> dragger_;
    std::unique_ptr<PDFPageOverlayer> overlayer_;
    std::unique_ptr<PDFPopupNoter> popupNoter_;
};
