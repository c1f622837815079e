#pragma once

#include "app/ShortcutInputVC.h"
#include "foundation/widgets/Popover.h"

#include <QPointer>
#include <QPushButton>

// The tutorial page about pasting the next clipping, with a link that explains the paste
// helper in a popover and offers its download when its page is known.
class PasteNextFromQueueVC : public ShortcutInputVC {
public:
    static constexpr const char* hyperlinkTitle = "What is the paste helper?";
    static constexpr const char* downloadTitle = "Get the Paste Helper";

    PasteNextFromQueueVC(const QString& title, const QString& text,
                         std::shared_ptr<GlobalShortcutViewController> gsvc,
                         QWidget* parent = nullptr);

    QPushButton* hyperlinkButton() const { return hyperlinkButton_; }
    // The helper's popover while it is shown.
    Popover* helperAppPopover() const { return helperAppPopover_; }

    void showHelperAppPopover(QWidget* sender);
    void openHelperAppWebpage();

private:
    QPushButton* hyperlinkButton_;
    QPointer<Popover> helperAppPopover_;
};
