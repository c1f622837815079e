#include "foundation/widgets/WindowSheetController.h"

WindowSheetController::WindowSheetController() : window_(new QDialog) {
    // The window system's close button and Escape end in QDialog::done.
    finished_ = QObject::connect(window_, &QDialog::finished, [this](int) { close(); });
}

WindowSheetController::~WindowSheetController() {
    QObject::disconnect(finished_);
    // The controller may go while its window is handling the event that ended the sheet.
    if (window_) window_->deleteLater();
}

void WindowSheetController::close() {
    if (const std::shared_ptr<SheetAttacher> attacher = sheetAttacher())
        attacher->endSheetWithReturnCode(1);
}
