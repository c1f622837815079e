// Not used by the program yet: interface parts that follow the light or dark appearance.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

// Tells when a view's appearance changes, with whether it is dark now. A view is dark when
// its palette's window colour is (lightness below the middle): the desktop theme sets the
// palette, so a switch of the theme between dark and light reaches every view this way.
//
//     appearanceMonitor_ = AppearanceMonitor::monitorView(panel, [this](bool dark) {
//         icon_->setImage(dark ? brightImage_ : darkImage_);
//     });
//
// The block runs after each palette change of the view (a change of the application's
// palette reaches it too), for as long as the caller keeps the monitor. Main thread only.
class AppearanceMonitor final : public QObject {
public:
    static std::unique_ptr<AppearanceMonitor> monitorView(QWidget* view,
                                                          std::function<void(bool dark)> onChange);
    ~AppearanceMonitor() override;

    QWidget* view() const { return view_; }
    bool hasDarkAppearance() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppearanceMonitor(QWidget* view, std::function<void(bool dark)> onChange);

    QPointer<QWidget> view_;
    std::function<void(bool dark)> onChange_;
};
