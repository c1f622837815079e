// Not used by the program yet: a sheet that offers the paste helper, for a desktop where the
// program cannot press keys itself.
#pragma once

#include "foundation/widgets/WindowSheetController.h"
#include "platform/base/UserDefaults.h"

#include <QPushButton>
#include <memory>
#include <string>

// The sheet that presents the paste helper, the companion application that presses the
// paste keys for us, and offers its page in an application store. That page's address is
// the setting "PasteHelperStoreURL", empty unless someone sets one; without an address the
// store button is hidden and the sheet only tells about the helper.
//
//     HelperAppPromotionWSC::showOnWindow(queueWindow);
//
// Main thread only.
class HelperAppPromotionWSC : public WindowSheetController {
public:
    static constexpr const char* storeURLKey = "PasteHelperStoreURL";

    explicit HelperAppPromotionWSC(std::shared_ptr<platform::UserDefaults> defaults =
                                       platform::UserDefaults::standardShared());

    // Attaches a new sheet to the window; it lives until it is closed.
    static void showOnWindow(QWidget* window, std::shared_ptr<platform::UserDefaults> defaults =
                                                  platform::UserDefaults::standardShared());

    QPushButton* storeButton() const { return storeButton_; }

    // The store button: opens the page with the desktop, then ends the sheet.
    void openStorePage();

private:
    std::string storeURL() const;

    std::shared_ptr<platform::UserDefaults> defaults_;
    QPushButton* storeButton_ = nullptr; // a child of the window
};
