/*
 * Builds the editor widget: a toolbar with a checkable pencil action above the thumbnail sidebar,
 * with the edit bar and the PDF view stacked in a detail widget. The constructor makes the view
 * and gives it to the editor at once, then posts setPdfViewState so that the edit bar, page badge,
 * restorer and sidebar get it one run-loop turn later. The pencil asks the editor for a state, and
 * showEditState, driven by editStateChanged, mirrors it in the bar and the pencil and stores each
 * state other than none as the last one.
 */
#include "pdfeditor/RichPDFView.h"

#include "pdfeditor/PDFPageNumberViewDuringScroll.h"
#include "pdfeditor/PDFThumbnailViewModifier.h"
#include "pdfeditor/PDFViewPositionRestorer.h"
#include "pdfeditor/RichPDFViewEditBar.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"
#include "platform/pdf/PDFView.h"

#include <QAction>
#include <QToolBar>
#include <QVBoxLayout>

using EditState = RichPDFViewEditor::EditState;

RichPDFView::RichPDFView(std::shared_ptr<platform::pdf::PDFDocument> pdf,
                         Binding<std::optional<int>> openedPageIndex,
                         Binding<std::optional<QRectF>> openedPageRect,
                         std::shared_ptr<platform::UserDefaults> sceneStorage, QWidget* parent)
    : QWidget(parent), pdf_(std::move(pdf)),
      sceneStorage_(sceneStorage ? std::move(sceneStorage) : platform::UserDefaults::inMemory()),
      toolBar_(new QToolBar(this)) {
    pencil_ = toolBar_->addAction(QIcon::fromTheme("document-edit"), "Edit");
    pencil_->setCheckable(true);
    pencil_->setToolTip("Show or hide the edit bar");
    // The check is set from the editor's state after the toggle, because triggering a checkable
    // action flips the check by itself.
    connect(pencil_, &QAction::triggered, this, [this] {
        toggleEditBar();
        pencil_->setChecked(editor_.editState() != EditState::none);
    });

    auto* detail = new QWidget;
    auto* stack = new QVBoxLayout(detail);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The bar starts without a view; setPdfViewState gives it one later.
    editBar_ = new RichPDFViewEditBar(nullptr, editor_, detail);
    editBar_->hide();
    auto* view = new platform::pdf::PDFView(detail);
    stack->addWidget(editBar_);
    stack->addWidget(view, 1);
    sidebar_ = new PDFThumbnailViewModifier(detail);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar_);
    layout->addWidget(sidebar_, 1);

    // Made without a view, so it restores nothing now; the first setPdfView, going from null to
    // the view, restores the bound position.
    restorer_ = restorePDFViewPosition(*this, nullptr, std::move(openedPageIndex),
                                       std::move(openedPageRect));
    connect(&editor_, &RichPDFViewEditor::editStateChanged, this, &RichPDFView::showEditState);
    initPDFView(*view);
}

RichPDFView::~RichPDFView() {
    // The tools hold the view; they go before the widgets do.
    editor_.setEditState(EditState::none);
    editor_.setPdfView(nullptr);
}

void RichPDFView::initPDFView(platform::pdf::PDFView& view) {
    madeView_ = &view;
    editor_.setPdfView(&view);
    view.setAutoScales(true);
    view.setDocument(pdf_);
    QPointer<RichPDFView> self(this);
    QPointer<platform::pdf::PDFView> made(&view);
    // The QPointers guard both: if the widget or the view is destroyed before the turn, nothing is
    // set.
    platform::RunLoop::main().post([self, made] {
        if (self && made) self->setPdfViewState(made);
    });
}

void RichPDFView::setPdfViewState(platform::pdf::PDFView* view) {
    pdfViewState_ = view;
    editBar_->setPdfView(view);
    // The badge is made only once, for the first view it is given.
    if (!badge_) badge_ = pdfPageNumberDuringScroll(*view, view);
    restorer_->setPdfView(view);
    sidebar_->setPdfView(view);
}

std::optional<EditState> RichPDFView::lastEditBarState() const {
    auto stored = sceneStorage_->object(lastEditBarStateKey);
    // A missing or non-integer stored value gives nothing, so toggling falls back to markup.
    if (!stored || !stored->isInteger()) return std::nullopt;
    return RichPDFViewEditor::editStateFromRawValue(static_cast<int>(stored->asInteger()));
}

void RichPDFView::toggleEditBar() {
    if (editor_.editState() == EditState::none)
        editor_.setEditState(lastEditBarState().value_or(EditState::markup));
    else
        editor_.setEditState(EditState::none);
}

void RichPDFView::showEditState(EditState state) {
    editBar_->setVisible(state != EditState::none);
    pencil_->setChecked(state != EditState::none);
    // none is never stored, so hiding the bar keeps the last tool for the next toggle.
    if (state != EditState::none)
        sceneStorage_->set(lastEditBarStateKey, platform::Value(static_cast<std::int64_t>(
                                                    RichPDFViewEditor::rawValue(state))));
}
