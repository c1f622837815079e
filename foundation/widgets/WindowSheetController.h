#pragma once

#include "foundation/widgets/SheetAttacher.h"

#include <QDialog>
#include <QPointer>
#include <memory>

// The controller of a window that is shown as a sheet (a small dialog over another
// window). It owns its window, an empty dialog that a subclass, or the caller of
// `attachSimpleSheet` (WindowSheets.h), fills with its controls. Closing the window, or
// the dialog being accepted or rejected, ends the sheet with return code 1 through the
// attacher that showed it:
//
//     class PromotionSheet : public WindowSheetController {
//     public:
//         PromotionSheet() { ...add labels and buttons to window()... }
//     };
//     OV::attachSheet(queueWindow, [](const std::shared_ptr<SheetAttacher>& attacher) {
//         auto sheet = std::make_shared<PromotionSheet>();
//         sheet->setSheetAttacher(attacher);
//         return sheet;
//     });
//
// Main thread only.
class WindowSheetController {
public:
    WindowSheetController();
    virtual ~WindowSheetController();
    WindowSheetController(const WindowSheetController&) = delete;
    WindowSheetController& operator=(const WindowSheetController&) = delete;

    QDialog* window() const { return window_; }

    // The attacher that shows the window; the controller doesn't keep it alive.
    std::shared_ptr<SheetAttacher> sheetAttacher() const { return sheetAttacher_.lock(); }
    void setSheetAttacher(std::weak_ptr<SheetAttacher> attacher) {
        sheetAttacher_ = std::move(attacher);
    }

    // The window's close action: ends the sheet with return code 1.
    void close();

private:
    QPointer<QDialog> window_;
    QMetaObject::Connection finished_;
    std::weak_ptr<SheetAttacher> sheetAttacher_;
};
