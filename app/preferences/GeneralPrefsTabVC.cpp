#include "app/preferences/GeneralPrefsTabVC.h"

#include "app/preferences/SeparatorTextField.h"
#include "foundation/text/KeysToSymbolsTransformer.h"
#include "platform/base/UserDefaults.h"

namespace {

std::shared_ptr<const platform::ValueTransformer> keysAsSymbols() {
    auto transform = [](bool forward) {
        return [forward](const platform::Value& value) {
            return value.isString() ? platform::Value(KeysToSymbolsTransformer::transform(
                                          value.asString(), forward))
                                    : value;
        };
    };
    return platform::ValueTransformer::create(transform(true), transform(false));
}

} // namespace

GeneralPrefsTabVC::GeneralPrefsTabVC(std::shared_ptr<platform::UserDefaults> defaults)
    : BoundPrefsTabVC(std::move(defaults)) {
    // The key presser registers the same default at its first press (PasteHelper.h).
    this->defaults()->registerDefaults({{"PressKeysGlobally", true}});
}

GeneralPrefsTabVC::~GeneralPrefsTabVC() = default;

void GeneralPrefsTabVC::loadView(QWidget& view) {
    // Tovrelle presses the paste keys itself: the paste helper of other systems has no
    // choice here ("UseHelperApp" in a settings file is still read).
    QFormLayout* keys = addGroup(view, "Paste keys");
    addCheckBox(keys, "Press keys in the application in front (globally)", "PressKeysGlobally");

    QFormLayout* window = addGroup(view, "Queue window");
    addCheckBox(window, "Close the window after pasting the last clipping",
                "CloseWindowAfterPastingLastClipping");
    addCheckBox(window, "Copying into the queue opens the window",
                "CopyIntoQueueShortcutOpensWindow");
    addCheckBox(window, "Cutting into the queue opens the window",
                "CutIntoQueueShortcutOpensWindow");
    addCheckBox(window, "Clear the queue without asking", "DontConfirmToClearQueue");

    QFormLayout* separator = addGroup(view, "Pasting several clippings");
    addCheckBox(separator, "Insert a separator between clippings", "InsertSeparator");
    separator->addRow("Separator:", bind(new SeparatorTextField(separator->parentWidget()),
                                         "InsertSeparatorText", keysAsSymbols()));
    // With its text from the start, so that the tab's size makes room for it.
    itemSeparatorHintLabel_ = new QLabel(separatorHintText, separator->parentWidget());
    itemSeparatorHintLabel_->setObjectName("itemSeparatorHintLabel");
    itemSeparatorHintLabel_->setWordWrap(true);
    separator->addRow(itemSeparatorHintLabel_);
}

void GeneralPrefsTabVC::viewWillAppear() {
    view();
    itemSeparatorHintLabel_->setText(separatorHintText);
}
