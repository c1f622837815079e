// The sheet that presents the paste helper: its store button shows only when the store page
// has an address, and opens that address.
#include "app/onboarding/HelperAppPromotionWSC.h"
#include "platform/base/OpenURL.h"
#include "platform/base/Value.h"
#include "tests/app/BuildArtifacts.h"
#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <gtest/gtest.h>

namespace {

TEST(HelperAppPromotionTest, TheStoreButtonNeedsAnAddress) {
    auto defaults = platform::UserDefaults::inMemory();
    std::vector<std::string> opened;
    platform::setOpenURLHandler([&](const platform::URL& url) {
        opened.push_back(url.absoluteString());
        return true;
    });
    {
        HelperAppPromotionWSC sheet(defaults);
        EXPECT_TRUE(sheet.storeButton()->isHidden());
    }
    defaults->set(HelperAppPromotionWSC::storeURLKey, "https://store.example.org/helper");
    QWidget host;
    host.show();
    HelperAppPromotionWSC::showOnWindow(&host, defaults);
    // The sheet by its title, not whichever dialog happens to be up.
    QDialog* sheet = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(window);
            dialog && dialog->isVisible() && dialog->windowTitle() == "Paste Helper")
            sheet = dialog;
    ASSERT_NE(sheet, nullptr);
    auto* store = sheet->findChild<QPushButton*>("storeButton");
    ASSERT_NE(store, nullptr);
    EXPECT_FALSE(store->isHidden());
    saveArtifact(sheet->grab().toImage(), "helper-promotion-sheet.png");
    store->click();
    EXPECT_EQ(opened, (std::vector<std::string>{"https://store.example.org/helper"}));
    EXPECT_FALSE(sheet->isVisible()) << "the sheet ends after opening the page";
    platform::setOpenURLHandler(nullptr);
    deletePostponed();
}

} // namespace
