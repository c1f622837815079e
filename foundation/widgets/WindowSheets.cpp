/*
 * Shows a controller's dialog as a sheet on a window. attachSheet makes the attacher, has the
 * caller's factory build the controller, and begins the sheet with a handler that captures both,
 * so they live until the attacher drops that handler at the end. attachSimpleSheet is attachSheet
 * with a factory that makes a plain controller and lets `buildWindow` fill its dialog.
 */
#include "foundation/widgets/WindowSheets.h"

#include <utility>

namespace OV {

void attachSheet(QWidget* window,
                 const std::function<std::shared_ptr<WindowSheetController>(
                     const std::shared_ptr<SheetAttacher>&)>& makeController,
                 SheetCompletion completion) {
    std::shared_ptr<SheetAttacher> attacher = SheetAttacher::create();
    std::shared_ptr<WindowSheetController> controller = makeController(attacher);
    QDialog* sheet = controller->window();
    // The handler holds both until the attacher drops it at the end of the sheet.
    attacher->beginSheet(sheet, window,
                         [attacher, controller, completion = std::move(completion)](int code) {
                             if (completion) completion(code);
                         });
}

void attachSimpleSheet(QWidget* window, const std::function<void(QDialog&)>& buildWindow,
                       SheetCompletion completion) {
    // Capturing `buildWindow` by reference holds because attachSheet calls the factory at once and
    // keeps no copy of it.
    attachSheet(
        window,
        [&buildWindow](const std::shared_ptr<SheetAttacher>& attacher) {
            auto controller = std::make_shared<WindowSheetController>();
            if (buildWindow) buildWindow(*controller->window());
            // The controller holds the attacher only weakly; the sheet's handler is what keeps the
            // attacher alive.
            controller->setSheetAttacher(attacher);
            return controller;
        },
        std::move(completion));
}

} // namespace OV
