#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

// Shows a window as a sheet on another (it blocks only that window while it is up) and
// ends it with a return code that goes to a completion handler. The window extension
// (WindowSheets.h) makes one per sheet; a sheet's own controls end it through the attacher
// their controller was given (WindowSheetController.h).
//
//     auto attacher = SheetAttacher::create();
//     attacher->beginSheet(sheetWindow, hostWindow, [](int code) { ... });
//     ...
//     attacher->endSheetWithReturnCode(1);   // hides the sheet, then the handler runs
//
// The attacher holds neither window. Main thread only.
class SheetAttacher {
public:
    static std::shared_ptr<SheetAttacher> create();

    QWidget* sheet() const { return sheet_; }
    QWidget* hostWindow() const { return hostWindow_; }
    const std::function<void(int)>& completionHandler() const { return completionHandler_; }

    // Stores the three, makes `sheet` a window-modal dialog of `hostWindow` and shows it.
    void beginSheet(QWidget* sheet, QWidget* hostWindow,
                    std::function<void(int)> completionHandler);

    // Hides the sheet and runs the handler (when given) with the code, once; later calls,
    // and calls before a sheet began, do nothing. The attacher forgets the sheet, the
    // window and the handler first, so the handler may begin the next sheet.
    void endSheetWithReturnCode(int returnCode);

private:
    SheetAttacher() = default;

    QPointer<QWidget> sheet_;
    QPointer<QWidget> hostWindow_;
    std::function<void(int)> completionHandler_;
    bool isUp_ = false;
};
