/*
 * Builds the tutorial window in the constructor: six pages handed to a PageSlider, with Back,
 * Next, dot indicators and a Done button in Next's cell. Three of the pages are ShortcutInputVC
 * pages, which attach to their commands while shown. The slider's selection callback adds the
 * close button once a page past the first is chosen, and shows Done only on the last page. An
 * event filter on the window turns every Close into a return to the first page. The page texts
 * depend on the tray flag and on shouldUseHelperApp.
 */
#include "app/onboarding/TutorialWC.h"

#include "app/onboarding/PasteNextFromQueueVC.h"
#include "app/onboarding/ShortcutInputVC.h"
#include "app/onboarding/TutorialPages.h"
#include "capture/pasting/PasteHelper.h"
#include "foundation/widgets/PageIndicatorsView.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Which keys the front application gets to paste: through the paste helper when one is in
// use, else from Tovrelle itself.
QString howKeysArePressed() {
    // Decided once, when the pages are built; a later change in helper use leaves their text as it
    // was.
    return shouldUseHelperApp()
               ? "The paste helper presses the paste keys in that application for Tovrelle."
               : "Tovrelle presses Ctrl+V in that application for you.";
}

// The tray flag decides which menu the closing sentence points to.
QWidget* makeLastPage(bool trayIcon) {
    auto* page = new QWidget;
    QVBoxLayout* layout = layOutTutorialPage(
        *page, "More shortcuts and options",
        "Copy into Queue, Cut into Queue, Paste Last and Clear Queue have shortcuts of their "
        "own. A new Tovrelle has none set: give each command the keys you like in the "
        "preferences, or in the settings file ~/.config/Tovrelle/Defaults.json.\n\n" +
            QString(trayIcon ? "The tray icon's menu shows and clears the queue, and brings "
                               "this tutorial back."
                             : "The menu of a right click in the queue window clears the "
                               "queue, and brings this tutorial back."));
    layout->addStretch();
    return page;
}

} // namespace

TutorialWC::TutorialWC(std::shared_ptr<GlobalShortcutViewController> mainWindowShortcut,
                       std::shared_ptr<GlobalShortcutViewController> pasteNextShortcut,
                       std::shared_ptr<GlobalShortcutViewController> pasteAllShortcut,
                       bool trayIcon)
    : window_(std::make_unique<QWidget>()) {
    // Everything is built here at once, so window() and pageSlider() are usable as soon as
    // construction ends.
    windowDidLoad(std::move(mainWindowShortcut), std::move(pasteNextShortcut),
                  std::move(pasteAllShortcut), trayIcon);
}

TutorialWC::~TutorialWC() {
    // Members are destroyed after this body, pageSlider_ before window_, so the filter is removed
    // first. That way no event from the dying window can reach eventFilter and then a slider that
    // is already gone.
    window_->removeEventFilter(this);
}

void TutorialWC::windowDidLoad(std::shared_ptr<GlobalShortcutViewController> mainWindowShortcut,
                               std::shared_ptr<GlobalShortcutViewController> pasteNextShortcut,
                               std::shared_ptr<GlobalShortcutViewController> pasteAllShortcut,
                               bool trayIcon) {
    // Above other windows like the queue window, and without a close button at first.
    window_->setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                            Qt::WindowTitleHint);
    window_->setWindowTitle(windowTitle);
    window_->resize(540, 340);

    auto* container = new QWidget;
    auto* previous = new QPushButton("Back");
    auto* next = new QPushButton("Next");
    auto* dots = new PageIndicatorsView;
    // On the last page Done takes the place of Next: the same cell of the bottom row.
    done_ = new QPushButton(doneTitle);
    done_->setObjectName("done");
    done_->setDefault(true);
    // Hidden until the last page is selected.
    done_->hide();
    // With the window as context, the connection ends when the window is destroyed.
    QObject::connect(done_, &QPushButton::clicked, window_.get(), [this] { doneWithTutorial(); });
    auto* bottom = new QGridLayout;
    bottom->addWidget(previous, 0, 0);
    // Stretching columns 1 and 3 keeps the dots centred between Back and the Next/Done cell.
    bottom->setColumnStretch(1, 1);
    bottom->addWidget(dots, 0, 2);
    bottom->setColumnStretch(3, 1);
    bottom->addWidget(next, 0, 4, Qt::AlignRight);
    // Placed in the same cell 0,4 as Next, right-aligned, so Done appears where Next was.
    bottom->addWidget(done_, 0, 4, Qt::AlignRight);
    // The buttons keep their places while one of them is hidden.
    for (QPushButton* button : {previous, next}) {
        QSizePolicy policy = button->sizePolicy();
        // Each button keeps its space while hidden, so the dots do not shift when one of them is
        // hidden.
        policy.setRetainSizeWhenHidden(true);
        button->setSizePolicy(policy);
    }
    auto* layout = new QVBoxLayout(window_.get());
    // The page area takes all the extra height; the button row keeps its natural height.
    layout->addWidget(container, 1);
    layout->addLayout(bottom);
    pageSlider_ = std::make_unique<PageSlider>(container, previous, next, dots);

    const std::vector<QWidget*> pages = {
        makeTutorialPage(
            "Welcome to Tovrelle",
            "Tovrelle keeps a queue of what you copy and pastes it back, one clipping after "
            "another in the order you copied them, or all at once.\n\n" +
                QString(
                    trayIcon
                        ? "It lives in the system tray of your panel: click its icon to show or "
                          "hide the queue window. The number on the icon tells how many "
                          "clippings wait in the queue; a right click opens its menu."
                        : "This desktop has no system tray, so the queue window stays open in "
                          "its place. Its title tells how many clippings wait in the queue; a "
                          "right click in it opens Tovrelle's menu.")),
        new ShortcutInputVC(
            "The queue window",
            "While the queue window is shown, everything you copy joins the queue, the "
            "oldest at the top. Click a row to paste that clipping into the application you "
            "are working in: the window never takes the keyboard focus from it.\n\n"
            "This shortcut shows and hides the window:",
            std::move(mainWindowShortcut)),
        makeTutorialPage(
            "Copying into the queue",
            "With the window shown, copy as you always do, with Ctrl+C or a Copy command. "
            "Each copy becomes a clipping at the end of the queue.\n\n"
            "The Copy into Queue and Cut into Queue shortcuts copy or cut the selection of "
            "the application in front straight into the queue, and open the window unless "
            "you switch that off in the preferences."),
        new PasteNextFromQueueVC(
            "Pasting the next clipping",
            "Paste Next pastes the oldest clipping into the application you work in and takes "
            "it out of the queue; press it again for the one after. Paste Last does the same "
            "with the newest clipping. " +
                howKeysArePressed() +
                (trayIcon ? "\n\nWhen the last clipping has been pasted, the window closes by "
                            "itself."
                          : ""),
            std::move(pasteNextShortcut)),
        new ShortcutInputVC("Pasting them all",
                            "Paste All pastes every clipping of the queue, one after another "
                            "with a line break between them, and leaves the queue empty. " +
                                howKeysArePressed(),
                            std::move(pasteAllShortcut)),
        makeLastPage(trayIcon),
    };
    // One object name per page, in page order: six of each.
    pageSlider_->setPageViewControllers(pages, {"welcomeVC", "openWindowVC", "copyIntoQueueVC",
                                                "pasteNextFromQueueVC", "pasteAllFromQueueVC",
                                                "moreShortcutsAndOptionsVC"});
    // Here last is 5. Index 0 leaves the window as it is, index 3 makes it closable and hides
    // Done, and index 5 also shows Done. Going back to 0 keeps the close button.
    pageSlider_->setOnSelectedIndex([this, last = pages.size() - 1](std::size_t index) {
        if (index > 0) makeClosable();
        done_->setVisible(index == last);
    });
    // Installed last, once the slider that windowWillClose uses exists.
    window_->installEventFilter(this);
}

void TutorialWC::showWindow() {
    window_->show();
    // Raised and activated so that a window already open behind others comes to the front.
    window_->raise();
    window_->activateWindow();
}

void TutorialWC::doneWithTutorial() {
    // The close comes back through eventFilter, which turns to the first page.
    window_->close();
}

bool TutorialWC::eventFilter(QObject* watched, QEvent* event) {
    // Returning false lets the window handle the Close as usual; the filter only watches it.
    if (watched == window_.get() && event->type() == QEvent::Close) windowWillClose();
    return false;
}

void TutorialWC::windowWillClose() {
    pageSlider_->setSelectedIndex(0);
}

// Once shown, the close button stays. A shown window gets it in place: setting a widget's
// flags re-creates its window, which comes back without the keyboard focus (and X refuses to
// give it back to the same program), so its page could not take the shortcut typed next.
void TutorialWC::makeClosable() {
    // The window is already closable, so later page changes have nothing to redo.
    if (window_->windowFlags() & Qt::WindowCloseButtonHint) return;
    const Qt::WindowFlags flags = window_->windowFlags() | Qt::WindowCloseButtonHint;
    if (QWindow* handle = window_->windowHandle()) {
        // overrideWindowFlags changes the widget's stored flags without re-creating its window,
        // and setFlags gives the native window the new flag.
        window_->overrideWindowFlags(flags);
        handle->setFlags(flags);
    } else {
        // The window is not created yet, so setWindowFlags has no window to re-create.
        window_->setWindowFlags(flags);
    }
}
