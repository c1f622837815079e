#pragma once

#include "foundation/widgets/SheetAttacher.h"
#include "foundation/widgets/WindowSheetController.h"

#include <functional>
#include <memory>

namespace OV {

// Sheets on a window, each shown and ended through a SheetAttacher (SheetAttacher.h).

using SheetCompletion = std::function<void(int returnCode)>;

// Makes an attacher, hands it to `makeController`, shows the window of the controller it
// returns as a sheet on `window`, and when the sheet ends calls `completion` (when given)
// with the return code. The attacher and the controller live until the sheet has ended,
// and no longer.
void attachSheet(QWidget* window,
                 const std::function<std::shared_ptr<WindowSheetController>(
                     const std::shared_ptr<SheetAttacher>&)>& makeController,
                 SheetCompletion completion = {});

// A sheet that needs no controller of its own: a plain WindowSheetController whose window
// `buildWindow` fills with controls. Closing it ends it with code 1.
void attachSimpleSheet(QWidget* window, const std::function<void(QDialog&)>& buildWindow,
                       SheetCompletion completion);

} // namespace OV
