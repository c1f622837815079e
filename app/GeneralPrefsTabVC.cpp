/*
 * Builds the general preferences tab from groups of controls bound to user-defaults keys, using
 * two value transformers that adapt stored values to the controls. While the tab is on screen, a
 * repeating timer rewrites the helper's status label. viewWillAppear creates that timer, and
 * viewWillDisappear and the destructor release it. The view must exist before viewWillAppear
 * touches its labels, which is why it asks for view() first.
 */
#include "app/GeneralPrefsTabVC.h"

#include "app/SeparatorTextField.h"
#include "capture/PasteHelper.h"
#include "foundation/KeysToSymbolsTransformer.h"

#include <QHBoxLayout>

namespace {

// "UseHelperApp" unset means: use the helper when it is installed.
std::shared_ptr<const platform::ValueTransformer> unsetAsAutomatic() {
    // The first function turns a null value into "auto", the choice's value for the automatic
    // entry. The second turns "auto" back into null, and every other value passes through
    // unchanged.
    return platform::ValueTransformer::create(
        [](const platform::Value& value) {
            return value.isNull() ? platform::Value("auto") : value;
        },
        [](const platform::Value& value) {
            return value.isString() && value.asString() == "auto" ? platform::Value() : value;
        });
}

std::shared_ptr<const platform::ValueTransformer> keysAsSymbols() {
    // Builds one direction: strings go through the transformer forwards or backwards, and other
    // values pass unchanged.
    auto transform = [](bool forward) {
        return [forward](const platform::Value& value) {
            return value.isString() ? platform::Value(KeysToSymbolsTransformer::transform(
                                          value.asString(), forward))
                                    : value;
        };
    };
    // One direction shows the keys as symbols, and the other turns the symbols back into keys.
    return platform::ValueTransformer::create(transform(true), transform(false));
}

} // namespace

GeneralPrefsTabVC::GeneralPrefsTabVC(std::shared_ptr<platform::UserDefaults> defaults)
    : BoundPrefsTabVC(std::move(defaults)) {}

GeneralPrefsTabVC::~GeneralPrefsTabVC() {
    // Released first, while the view holding the label its callback writes still exists.
    checkHelperTimer_.reset();
}

void GeneralPrefsTabVC::loadView(QWidget& view) {
    QFormLayout* helper = addGroup(view, "Paste helper");
    // Controls are parented to the group's widget, so they are freed with the view.
    helperAvailabilityLabel_ = new QLabel(helper->parentWidget());
    helperAvailabilityLabel_->setObjectName("helperAvailabilityLabel");
    downloadButton_ = new QPushButton("Download Helper App\u2026", helper->parentWidget());
    downloadButton_->setObjectName("downloadHelperApp");
    QObject::connect(downloadButton_, &QPushButton::clicked, [this] { downloadHelperApp(); });
    auto* status = new QHBoxLayout;
    status->addWidget(helperAvailabilityLabel_, 1);
    status->addWidget(downloadButton_);
    helper->addRow(status);
    // The three choices store "auto", true and false. The transformer lets an unset key select the
    // first.
    addChoice(helper, "Press the paste keys:", "UseHelperApp",
              {{"With the helper app when installed", "auto"},
               {"Always with the helper app", true},
               {"Always by Tovrelle itself", false}},
              unsetAsAutomatic());
    addCheckBox(helper, "Press keys in the application in front (globally)", "PressKeysGlobally");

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
    itemSeparatorHintLabel_ = new QLabel(separator->parentWidget());
    itemSeparatorHintLabel_->setObjectName("itemSeparatorHintLabel");
    separator->addRow(itemSeparatorHintLabel_);
}

void GeneralPrefsTabVC::viewWillAppear() {
    // Forces loadView if it has not run yet: the labels and button set below only exist after it.
    view();
    // The helper may be installed or removed while the tab is up: checked again every half
    // second, the first time half a second from now.
    checkHelperTimer_ = WeakTargetTimer::timerWithTimeInterval(
        0.5, this, &GeneralPrefsTabVC::updateHelperAvailability, true);
    itemSeparatorHintLabel_->setText(separatorHintText);
    // Checked each time the tab appears.
    downloadButton_->setVisible(!PasteHelper::downloadURL().empty());
}

void GeneralPrefsTabVC::viewWillDisappear() {
    checkHelperTimer_.reset();
}

void GeneralPrefsTabVC::downloadHelperApp() {
    PasteHelper::download();
}

void GeneralPrefsTabVC::updateHelperAvailability(platform::Timer&) {
    // The latest version is tested before an older one; if neither is installed, the label gets
    // the no-helper text.
    helperAvailabilityLabel_->setText(PasteHelper::hasLatestVersion()  ? helperInstalledText
                                      : PasteHelper::hasOlderVersion() ? helperOldText
                                                                       : noHelperText);
}
