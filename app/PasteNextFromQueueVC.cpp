/*
 * Adds a link-styled button under the shortcut input of this tutorial page; clicking it shows a
 * popover that explains the paste helper. The popover is built on first use and then reused. The
 * QPointer lets a destroyed popover be built anew.
 */
#include "app/PasteNextFromQueueVC.h"

#include "capture/PasteHelper.h"
#include "foundation/widgets/Popover.h"

#include <QLabel>
#include <QVBoxLayout>

PasteNextFromQueueVC::PasteNextFromQueueVC(const QString& title, const QString& text,
                                           std::shared_ptr<GlobalShortcutViewController> gsvc,
                                           QWidget* parent)
    : ShortcutInputVC(title, text, std::move(gsvc), parent),
      hyperlinkButton_(new QPushButton(hyperlinkTitle)) {
    // A link rather than a button: flat, underlined, in the link colour.
    hyperlinkButton_->setFlat(true);
    hyperlinkButton_->setCursor(Qt::PointingHandCursor);
    QFont underlined = hyperlinkButton_->font();
    underlined.setUnderline(true);
    hyperlinkButton_->setFont(underlined);
    QPalette link = hyperlinkButton_->palette();
    // The button's text takes the palette's link colour.
    link.setColor(QPalette::ButtonText, link.color(QPalette::Link));
    hyperlinkButton_->setPalette(link);
    // Left-aligned text with no padding, so the button sits like text in the layout.
    hyperlinkButton_->setStyleSheet("text-align: left; padding: 0;");
    extraControls()->addWidget(hyperlinkButton_);
    connect(hyperlinkButton_, &QPushButton::clicked, this,
            [this] { showHelperAppPopover(hyperlinkButton_); });
}

void PasteNextFromQueueVC::showHelperAppPopover(QWidget* sender) {
    if (!helperAppPopover_) {
        helperAppPopover_ = new Popover(this);
        auto* content = new QWidget;
        auto* why = new QLabel(QString::fromStdString(PasteHelper::whyItIsNeeded()));
        why->setWordWrap(true);
        // A fixed width lets the wrapped explanation set the popover's height.
        why->setFixedWidth(320);
        auto* download = new QPushButton(downloadTitle);
        // Decided when the popover is built, from whether a download URL is known.
        download->setVisible(!PasteHelper::downloadURL().empty());
        connect(download, &QPushButton::clicked, this, [this] { openHelperAppWebpage(); });
        auto* layout = new QVBoxLayout(content);
        layout->addWidget(why);
        layout->addWidget(download, 0, Qt::AlignRight);
        helperAppPopover_->setContentWidget(content);
    }
    // Opens under the button that was clicked.
    helperAppPopover_->showRelativeToRect(QRect(), sender, PopoverEdge::bottom);
}

void PasteNextFromQueueVC::openHelperAppWebpage() {
    PasteHelper::download();
}
