#pragma once

#include "pdfeditor/Binding.h"
#include "pdfeditor/RichPDFViewEditor.h"
#include "platform/pdf/PDFView.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <memory>
#include <optional>

class QAction;
class QToolBar;
class PDFPageNumberViewDuringScroll;
class PDFThumbnailViewModifier;
class PDFViewPositionRestorer;
class RichPDFViewEditBar;
namespace platform {
class UserDefaults;
}
namespace platform::pdf {
class PDFDocument;
class PDFView;
} // namespace platform::pdf

// The PDF editor: a document in a PDF view with page thumbnails beside it, the page badge
// while scrolling, the reading position kept in the host's bindings, and a pencil button in
// the toolbar that shows and hides the edit bar. Showing the bar again brings back the
// last tool used, kept under "lastEditBarState" in the scene's storage.
//
// The PDF view is made at once; the parts that follow it (bar, badge, restorer,
// thumbnails) are given it one turn of the main run loop later.
class RichPDFView : public QWidget {
public:
    static constexpr const char* lastEditBarStateKey = "lastEditBarState";

    RichPDFView(
        std::shared_ptr<platform::pdf::PDFDocument> pdf,
        Binding<std::optional<int>> openedPageIndex = Binding<std::optional<int>>::constant({}),
        Binding<std::optional<QRectF>> openedPageRect =
            Binding<std::optional<QRectF>>::constant({}),
        std::shared_ptr<platform::UserDefaults> sceneStorage = nullptr, QWidget* parent = nullptr);
    ~RichPDFView() override;

    RichPDFViewEditor& editor() { return editor_; }
    // The view once the following parts have it (null before).
    platform::pdf::PDFView* pdfView() const { return pdfViewState_; }
    // The view itself, from the start.
    platform::pdf::PDFView* madePDFView() const { return madeView_; }
    QToolBar* toolBar() const { return toolBar_; }
    QAction* pencil() const { return pencil_; }
    RichPDFViewEditBar* editBar() const { return editBar_; }
    PDFThumbnailViewModifier* thumbnailSidebar() const { return sidebar_; }
    PDFPageNumberViewDuringScroll* pageBadge() const { return badge_; }

    std::optional<RichPDFViewEditor::EditState> lastEditBarState() const;
    void toggleEditBar();

private:
    void initPDFView(platform::pdf::PDFView& view);
    void setPdfViewState(platform::pdf::PDFView* view);
    void showEditState(RichPDFViewEditor::EditState state);

    std::shared_ptr<platform::pdf::PDFDocument> pdf_;
    std::shared_ptr<platform::UserDefaults> sceneStorage_;
    RichPDFViewEditor editor_;
    QToolBar* toolBar_;
    QAction* pencil_;
    RichPDFViewEditBar* editBar_;
    PDFThumbnailViewModifier* sidebar_;
    QPointer<platform::pdf::PDFView> madeView_;
    QPointer<platform::pdf::PDFView> pdfViewState_;
    PDFViewPositionRestorer* restorer_;
    PDFPageNumberViewDuringScroll* badge_ = nullptr;
};
