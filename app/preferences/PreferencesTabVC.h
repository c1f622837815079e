#pragma once

#include <QSize>
#include <QWidget>
#include <memory>

// One tab of the preferences window (PreferencesWC.h): it makes its view on first use, and
// hears when the view comes on screen and when it leaves (the tab is chosen or left, the
// window is shown or closed), so that it does work such as polling only while seen.
//
//     class SoundsTab : public PreferencesTabVC {
//         void loadView(QWidget& view) override { ...add the controls to view... }
//     };
//
// The window takes each tab's size from its view as first laid out (its preferred content
// size). Main thread only.
class PreferencesTabVC {
public:
    PreferencesTabVC() = default;
    virtual ~PreferencesTabVC();
    PreferencesTabVC(const PreferencesTabVC&) = delete;
    PreferencesTabVC& operator=(const PreferencesTabVC&) = delete;

    // The tab's view, made (loadView, then viewDidLoad) on first use.
    QWidget* view();
    bool isViewLoaded() const { return view_ != nullptr; }
    QSize preferredContentSize() const { return preferredContentSize_; }

    virtual void viewWillAppear() {}
    virtual void viewWillDisappear() {}

protected:
    // Fills the empty view with the tab's controls.
    virtual void loadView(QWidget& view) = 0;
    // Takes the view's laid-out size as the preferred content size.
    virtual void viewDidLoad();

private:
    std::unique_ptr<QWidget> view_;
    QSize preferredContentSize_;
};
