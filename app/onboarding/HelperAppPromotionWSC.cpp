/*
 * Builds the paste-helper sheet in the constructor: a bold title, the helper's explanation from
 * PasteHelper, and a button box whose store button is shown only when the store-address setting is
 * not empty. showOnWindow hands a factory to OV::attachSheet, and that factory gives the new sheet
 * its attacher. Both buttons end in close(); the store button first opens the address, which it
 * reads again from the settings.
 */
#include "app/onboarding/HelperAppPromotionWSC.h"

#include "capture/pasting/PasteHelper.h"
#include "foundation/ui_support/AppHelpers.h"
#include "foundation/widgets/WindowSheets.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

HelperAppPromotionWSC::HelperAppPromotionWSC(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)) {
    QDialog* sheet = window();
    sheet->setWindowTitle("Paste Helper");
    auto* layout = new QVBoxLayout(sheet);
    auto* title = new QLabel("<b>Paste in one step with the Paste Helper</b>", sheet);
    auto* text = new QLabel(QString::fromStdString(PasteHelper::whyItIsNeeded()), sheet);
    text->setWordWrap(true);
    text->setMinimumWidth(360);
    auto* buttons = new QDialogButtonBox(sheet);
    storeButton_ = buttons->addButton("Get the Paste Helper", QDialogButtonBox::AcceptRole);
    storeButton_->setObjectName("storeButton");
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    QObject::connect(storeButton_, &QPushButton::clicked, [this] { openStorePage(); });
    QObject::connect(close, &QPushButton::clicked, [this] { this->close(); });
    // Decided once, here: an address set while the sheet is open does not make the button appear.
    storeButton_->setVisible(!storeURL().empty());
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addWidget(buttons);
}

void HelperAppPromotionWSC::showOnWindow(QWidget* window,
                                         std::shared_ptr<platform::UserDefaults> defaults) {
    OV::attachSheet(window, [&](const std::shared_ptr<SheetAttacher>& attacher) {
        auto sheet = std::make_shared<HelperAppPromotionWSC>(defaults);
        sheet->setSheetAttacher(attacher);
        return sheet;
    });
}

std::string HelperAppPromotionWSC::storeURL() const {
    return defaults_->stringForKey(storeURLKey).value_or("");
}

void HelperAppPromotionWSC::openStorePage() {
    const std::string address = storeURL();
    // The address is read again at the click, so one cleared in the meantime opens nothing and the
    // click only closes the sheet.
    if (!address.empty()) OV::openURLString(address);
    close();
}
