#pragma once

#include "app/preferences/PreferencesTabVC.h"
#include "foundation/runtime/LifeWatched.h"
#include "platform/base/UserDefaults.h"

#include <QObject>
#include <QStackedWidget>
#include <QTabBar>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

namespace platform::store {
class Context;
}

// The preferences window: a row of tabs over the chosen tab's view. Each tab hears when its
// view comes on screen and leaves it (PreferencesTabVC.h), and the window takes the chosen
// tab's preferred size.
//
//     auto preferences = PreferencesWC::create();          // the program's standard tabs
//     preferences->insertTab(1, std::make_unique<ShortcutsTab>(...), "Shortcuts");
//     preferences->showWindow();
//
// Main thread only.
class PreferencesWC : public QObject, public OV::LifeWatched<PreferencesWC> {
public:
    struct Tab {
        std::unique_ptr<PreferencesTabVC> controller;
        std::string title;
    };

    explicit PreferencesWC(std::vector<Tab> tabs = {});
    ~PreferencesWC() override;

    // The window with the standard tabs: General, Recording, Pasting, Applications, Sounds
    // and Sync, all on these settings; the application blacklist needs the clipping store's
    // main context.
    static std::unique_ptr<PreferencesWC> create(
        std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::standardShared(),
        std::shared_ptr<platform::store::Context> context = nullptr);

    void addTab(std::unique_ptr<PreferencesTabVC> controller, const std::string& title);
    // At `index` (the end when past it).
    void insertTab(std::size_t index, std::unique_ptr<PreferencesTabVC> controller,
                   const std::string& title);

    QWidget* window() const { return window_.get(); }
    std::size_t tabCount() const { return tabs_.size(); }
    PreferencesTabVC* tab(std::size_t index) const;
    const std::string& tabTitle(std::size_t index) const { return tabs_.at(index).title; }
    std::size_t selectedTabIndex() const;
    void selectTab(std::size_t index);

    // Shows the window in front, with the chosen tab on screen.
    void showWindow();
    void close();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tabChanged(int index);
    void fitWindowToTab(std::size_t index);
    PreferencesTabVC* shownTab() const;

    // Before the tabs: their views live in its stack until the tabs go.
    std::unique_ptr<QWidget> window_;
    QTabBar* tabBar_;
    QStackedWidget* stack_;
    std::vector<Tab> tabs_;
    // The tab whose view is on screen now, told when it leaves.
    PreferencesTabVC* appeared_ = nullptr;
};
