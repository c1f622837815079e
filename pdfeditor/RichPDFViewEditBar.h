#pragma once

#include "pdfeditor/RichPDFViewEditor.h"

#include <QWidget>
#include <array>

class QToolButton;

// The edit bar: three tool buttons (pointer, markup, note). A click sets the editor's
// state; the button of the current state is marked. No button hides the bar: the pencil
// of RichPDFView does.
class RichPDFViewEditBar : public QWidget {
public:
    RichPDFViewEditBar(platform::pdf::PDFView* pdfView, RichPDFViewEditor& editor,
                       QWidget* parent = nullptr);

    void setPdfView(platform::pdf::PDFView* pdfView) { pdfView_ = pdfView; }
    QToolButton* button(RichPDFViewEditor::EditState state) const;

private:
    void showState(RichPDFViewEditor::EditState state);

    platform::pdf::PDFView* pdfView_;
    std::array<QToolButton*, 3> buttons_;
};
