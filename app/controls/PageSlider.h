#pragma once

#include "app/controls/SwipeTracker.h"
#include "foundation/widgets/PageIndicatorsView.h"

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Pages shown one at a time in a container, turned with a previous and a next button, by a
// click on the page dots, or by a two-finger swipe across the page (to the left for the
// next page). A mouse wheel swipes too: a run of its steps (SwipeTracker.h) across, or, for
// an upright wheel, down for the next page and up for the one before. The previous button is hidden
// on the first page and the next button on the last.
//
//     PageSlider slider(container, previousButton, nextButton, dots);
//     slider.setPageViewControllers({welcome, settings}, {"welcome", "settings"});
//     slider.setOnSelectedIndex([](std::size_t page) { ... });
//
// A page hears that it appears or disappears through its show and hide events. The widgets
// belong to their window; the slider only drives them. Main thread only.
class PageSlider : public QObject {
public:
    // How far the fingers travel, in pixels, for a swipe to turn the page.
    static constexpr double pageTurningSwipe = 120;

    PageSlider(QWidget* containerView, QPushButton* prevPageButton, QPushButton* nextPageButton,
               PageIndicatorsView* pageIndicatorsView);

    QWidget* containerView() const { return containerView_; }
    QPushButton* prevPageButton() const { return prevPageButton_; }
    QPushButton* nextPageButton() const { return nextPageButton_; }
    PageIndicatorsView* pageIndicatorsView() const { return pageIndicatorsView_; }

    // Called after every change of the page, with the new page's index.
    void setOnSelectedIndex(std::function<void(std::size_t)> block) {
        onSelectedIndex_ = std::move(block);
    }

    // The pages and their names (lists of equal length), the first one shown. The container
    // takes the pages.
    void setPageViewControllers(const std::vector<QWidget*>& pages,
                                const std::vector<std::string>& names);

    std::size_t pageCount() const;
    std::size_t selectedIndex() const;
    void setSelectedIndex(std::size_t index);
    void previousPage();
    void nextPage();

    // The page of that name, or nullptr; the name of a page, or "".
    QWidget* pageNamed(const std::string& name) const;
    std::string nameOfPage(const QWidget* page) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void selectedIndexChanged(std::size_t index);
    void swipeEnded(bool cancelled, double dxFraction);

    QPointer<QWidget> containerView_;
    QPointer<QPushButton> prevPageButton_, nextPageButton_;
    QPointer<PageIndicatorsView> pageIndicatorsView_;
    QPointer<QStackedWidget> pages_;
    std::function<void(std::size_t)> onSelectedIndex_;
    SwipeTracker swipes_{pageTurningSwipe};
    std::map<const QWidget*, std::string> viewToName_;
    std::map<std::string, QWidget*> nameToVC_;
};
