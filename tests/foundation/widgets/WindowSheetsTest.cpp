/*
 * Checks the sheet helpers on a shown host window. attachSheet hands a new SheetAttacher to a
 * factory, shows the returned controller's dialog as a window-modal child of the host, and keeps
 * attacher and controller alive only until the sheet ends. attachSimpleSheet lets the caller fill
 * a plain dialog, and a bare attacher pairs begin with end. Each ending reports its code once to
 * the completion given, which here records into codes_. The ended dialog is hidden at once but
 * deleted only when deletePostponed runs.
 */
#include "foundation/widgets/WindowSheets.h"

#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <QPushButton>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

class WindowSheets : public testing::Test {
protected:
    void SetUp() override {
        host_.resize(500, 400);
        host_.show();
    }
    // Runs the deletions postponed by ended sheets while the host they belong to still exists.
    void TearDown() override { deletePostponed(); }

    QWidget host_;
    std::vector<int> codes_;
    // Appends each reported code, so tests can check both how many endings were reported and their
    // order.
    OV::SheetCompletion record_ = [this](int code) { codes_.push_back(code); };
};

TEST_F(WindowSheets, ASheetBlocksItsHostUntilItEndsAndItsKeepersGoWithIt) {
    // Only weak pointers are held here, so their staying alive proves that attachSheet itself
    // keeps the attacher and controller.
    std::weak_ptr<SheetAttacher> attacher;
    std::weak_ptr<WindowSheetController> controller;
    OV::attachSheet(
        &host_,
        [&](const std::shared_ptr<SheetAttacher>& given) {
            auto sheet = std::make_shared<WindowSheetController>();
            sheet->setSheetAttacher(given);
            attacher = given;
            controller = sheet;
            return sheet;
        },
        record_);

    ASSERT_FALSE(controller.expired()) << "kept alive while the sheet is up";
    ASSERT_FALSE(attacher.expired());
    QPointer<QDialog> sheet = controller.lock()->window();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->parentWidget(), &host_);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(attacher.lock()->sheet(), sheet.data());
    EXPECT_EQ(attacher.lock()->hostWindow(), &host_);
    EXPECT_TRUE(codes_.empty());

    // Ending reports 7 exactly once and releases both keepers, which are then no longer alive.
    attacher.lock()->endSheetWithReturnCode(7);
    EXPECT_EQ(codes_, std::vector<int>{7});
    EXPECT_TRUE(controller.expired());
    EXPECT_TRUE(attacher.expired());
    ASSERT_FALSE(sheet.isNull()) << "deleted later, not inside the event that ended it";
    EXPECT_FALSE(sheet->isVisible());
    // Only now is the dialog destroyed, which clears the guarded pointer.
    deletePostponed();
    EXPECT_TRUE(sheet.isNull());
}

TEST_F(WindowSheets, EveryWayOfClosingTheWindowEndsTheSheetWithCodeOne) {
    // Every route reports 1, even reject, whose QDialog result is 0, so the reported code does not
    // follow the dialog's own result.
    const std::vector<std::pair<const char*, std::function<void(QDialog&)>>> closings = {
        {"close button", [](QDialog& d) { d.close(); }},
        {"Escape", [](QDialog& d) { d.reject(); }},
        {"default button", [](QDialog& d) { d.accept(); }},
        {"close action", nullptr},
    };
    for (const auto& [name, closeIt] : closings) {
        SCOPED_TRACE(name);
        // Held strongly, so the controller and its window can still be inspected after the sheet
        // has ended.
        std::shared_ptr<WindowSheetController> kept;
        OV::attachSheet(
            &host_,
            [&](const std::shared_ptr<SheetAttacher>& attacher) {
                kept = std::make_shared<WindowSheetController>();
                kept->setSheetAttacher(attacher);
                return kept;
            },
            record_);
        if (closeIt)
            closeIt(*kept->window());
        else
            kept->close();
        EXPECT_FALSE(kept->window()->isVisible());
        EXPECT_EQ(kept->sheetAttacher(), nullptr) << "the attacher went with the sheet";
        // The second close finds no sheet to end, so codes_ keeps its single entry.
        kept->close(); // a second close has nothing to end
        EXPECT_EQ(codes_, std::vector<int>{1});
        codes_.clear();
    }
}

TEST_F(WindowSheets, ASimpleSheetIsBuiltByTheCallerAndClosesWithCodeOne) {
    QPointer<QPushButton> done;
    OV::attachSimpleSheet(
        &host_,
        [&](QDialog& window) {
            // The builder fills the dialog it is given; the button is visible by the time
            // attachSimpleSheet returns, so the dialog is shown after building.
            done = new QPushButton("Done", &window);
            QObject::connect(done, &QPushButton::clicked, &window, &QDialog::accept);
        },
        record_);
    ASSERT_FALSE(done.isNull());
    EXPECT_TRUE(done->isVisible());
    EXPECT_EQ(done->window()->parentWidget(), &host_);
    done->click();
    EXPECT_EQ(codes_, std::vector<int>{1});
}

TEST_F(WindowSheets, AnAttacherEndsOnlyWhatItBeganAndOnlyOnce) {
    auto attacher = SheetAttacher::create();
    // Ending before anything has begun calls no handler.
    attacher->endSheetWithReturnCode(3);
    EXPECT_TRUE(codes_.empty());

    QDialog sheet;
    attacher->beginSheet(&sheet, &host_, record_);
    attacher->endSheetWithReturnCode(4);
    // The second end of the same sheet is ignored, and the sheet and handler are cleared after the
    // first.
    attacher->endSheetWithReturnCode(5);
    EXPECT_EQ(codes_, std::vector<int>{4});
    EXPECT_EQ(attacher->sheet(), nullptr);
    EXPECT_FALSE(attacher->completionHandler());

    // The handler may start the next sheet on the same attacher.
    QDialog next;
    // The handler starts the next sheet from inside the end call; the 8 reaching record_ shows
    // that the attacher then holds the new sheet and handler.
    attacher->beginSheet(&sheet, &host_, [&](int code) {
        codes_.push_back(code);
        attacher->beginSheet(&next, &host_, record_);
    });
    attacher->endSheetWithReturnCode(6);
    EXPECT_TRUE(next.isVisible());
    attacher->endSheetWithReturnCode(8);
    EXPECT_EQ(codes_, (std::vector<int>{4, 6, 8}));
}

} // namespace
