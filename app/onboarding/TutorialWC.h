#pragma once

#include "app/controls/PageSlider.h"
#include "shortcuts/GlobalShortcutViewController.h"

#include <QObject>
#include <QPushButton>
#include <QWidget>
#include <memory>

// The tutorial: a window of six pages that the program shows at its first start and from
// the program's menu. The pages say what the queue window does, how clippings get into the queue
// and out again, and show the shortcuts of the window, paste-next and paste-all commands as
// they are set now.
//
//     tutorial = std::make_unique<TutorialWC>(mainWindowShortcut, pasteNextShortcut,
//     pasteAllShortcut); tutorial->showWindow();
//
// The window stays above other windows and has no close button until the user has moved
// past the first page; closing it turns back to the first page for the next showing. Main
// thread only.
class TutorialWC : public QObject {
public:
    static constexpr const char* windowTitle = "Welcome to Tovrelle";
    static constexpr const char* doneTitle = "Done";

    // `trayIcon` says whether the program shows an icon in the desktop's tray: without one
    // the queue window stands in for it, and the pages say so.
    TutorialWC(std::shared_ptr<GlobalShortcutViewController> mainWindowShortcut,
               std::shared_ptr<GlobalShortcutViewController> pasteNextShortcut,
               std::shared_ptr<GlobalShortcutViewController> pasteAllShortcut,
               bool trayIcon = true);
    ~TutorialWC() override;

    QWidget* window() const { return window_.get(); }
    PageSlider& pageSlider() const { return *pageSlider_; }

    // Shows the window in front of the others.
    void showWindow();
    // The last page's button: closes the window.
    void doneWithTutorial();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowDidLoad(std::shared_ptr<GlobalShortcutViewController> mainWindowShortcut,
                       std::shared_ptr<GlobalShortcutViewController> pasteNextShortcut,
                       std::shared_ptr<GlobalShortcutViewController> pasteAllShortcut,
                       bool trayIcon);
    void windowWillClose();
    void makeClosable();

    std::unique_ptr<QWidget> window_;
    std::unique_ptr<PageSlider> pageSlider_;
    QPushButton* done_ = nullptr; // in the window's bottom row, shown on the last page
};
