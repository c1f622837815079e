/*
 * Holds one sheet's state between beginSheet and endSheetWithReturnCode, and isUp_ makes each
 * ending happen once.
 */
#include "foundation/widgets/SheetAttacher.h"

#include <utility>

std::shared_ptr<SheetAttacher> SheetAttacher::create() {
    // The constructor is private, so attachers exist only as shared pointers made here.
    return std::shared_ptr<SheetAttacher>(new SheetAttacher);
}

void SheetAttacher::beginSheet(QWidget* sheet, QWidget* hostWindow,
                               std::function<void(int)> completionHandler) {
    sheet_ = sheet;
    hostWindow_ = hostWindow;
    completionHandler_ = std::move(completionHandler);
    isUp_ = true;

    // Only the window-type bits are replaced, by Dialog, and the window-modal setting blocks the
    // host window and no other.
    const Qt::WindowFlags kept = sheet->windowFlags() & ~Qt::WindowType_Mask;
    sheet->setParent(hostWindow, kept | Qt::Dialog);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
}

void SheetAttacher::endSheetWithReturnCode(int returnCode) {
    if (!std::exchange(isUp_, false)) return;
    QPointer<QWidget> sheet = std::exchange(sheet_, nullptr);
    hostWindow_ = nullptr;
    std::function<void(int)> handler = std::exchange(completionHandler_, {});
    if (sheet) sheet->hide();
    if (handler) handler(returnCode);
}
