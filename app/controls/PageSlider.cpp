/*
 * Puts the pages in a QStackedWidget that fills the container. The buttons, the page indicators,
 * wheel swipes and the stack's own index changes all end in setSelectedIndex or
 * selectedIndexChanged. selectedIndexChanged then updates the buttons, the indicators and the
 * onSelectedIndex_ callback.
 */
#include "app/controls/PageSlider.h"

#include "foundation/widgets/PageIndicatorsView.h"

#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

PageSlider::PageSlider(QWidget* containerView, QPushButton* prevPageButton,
                       QPushButton* nextPageButton, PageIndicatorsView* pageIndicatorsView)
    : containerView_(containerView), prevPageButton_(prevPageButton),
      nextPageButton_(nextPageButton), pageIndicatorsView_(pageIndicatorsView),
      pages_(new QStackedWidget(containerView)) {
    auto* layout = new QVBoxLayout(containerView);
    // No margins, so the stack fills the container.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);
    QObject::connect(pages_, &QStackedWidget::currentChanged, pages_, [this](int index) {
        // The stack reports −1 when it has no pages, and that is passed over.
        if (index >= 0) selectedIndexChanged(static_cast<std::size_t>(index));
    });
    // The tracker adds up only the movements someone follows; the page turns at the end.
    swipes_.setOnHorizontalSwipe([](double) {});
    swipes_.setOnEnd([this](bool cancelled, double dx, double) { swipeEnded(cancelled, dx); });
    // The filter only watches wheel events and lets every event go on.
    pages_->installEventFilter(this);
}

bool PageSlider::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        const auto& wheel = *static_cast<QWheelEvent*>(event);
        QPointF delta = SwipeTracker::scrollDelta(wheel);
        // A wheel with no scroll phase and no sideways delta is a plain upright wheel. Its
        // vertical delta is given to the tracker as horizontal.
        if (wheel.phase() == Qt::NoScrollPhase && delta.x() == 0) {
            // An upright wheel turns the pages too: rolling it down swipes to the left.
            swipes_.trackScrollWheelEvent(SwipeTracker::Phase::none, delta.y(), 0);
        } else {
            swipes_.trackScrollWheelEvent(wheel);
        }
    }
    return QObject::eventFilter(watched, event);
}

// A swipe of the full distance to the left shows the next page, to the right the one before.
void PageSlider::swipeEnded(bool cancelled, double dxFraction) {
    // Only a full swipe turns a page: −1.2 shows the next page, while 0.6 or a cancelled swipe
    // does nothing.
    if (cancelled || std::abs(dxFraction) < 1) return;
    if (dxFraction < 0)
        nextPage();
    else
        previousPage();
}

void PageSlider::setPageViewControllers(const std::vector<QWidget*>& pages,
                                        const std::vector<std::string>& names) {
    // Pages and names are paired up to the shorter list: 3 pages with 2 names add only 2 pages. A
    // repeated name maps to the later page.
    const std::size_t count = std::min(pages.size(), names.size());
    for (std::size_t i = 0; i < count; ++i) {
        viewToName_[pages[i]] = names[i];
        nameToVC_[names[i]] = pages[i];
        pages_->addWidget(pages[i]);
    }
    pageIndicatorsView_->setNumberOfIndicators(count);
    pageIndicatorsView_->setOnSelectedIndexChanged([this](std::size_t index) {
        if (index != PageIndicatorsView::notFound) setSelectedIndex(index);
    });
    QObject::connect(prevPageButton_, &QPushButton::clicked, pages_, [this] { previousPage(); });
    QObject::connect(nextPageButton_, &QPushButton::clicked, pages_, [this] { nextPage(); });
    // Called again once every page is added, so the buttons and indicators see the final page
    // count.
    if (count > 0) selectedIndexChanged(selectedIndex());
}

std::size_t PageSlider::pageCount() const {
    return static_cast<std::size_t>(pages_->count());
}

std::size_t PageSlider::selectedIndex() const {
    // Clamped because the stack answers −1 when it has no pages.
    return static_cast<std::size_t>(std::max(pages_->currentIndex(), 0));
}

void PageSlider::setSelectedIndex(std::size_t index) {
    // Out-of-range indexes are ignored, so nextPage on the last page does nothing.
    if (index < pageCount()) pages_->setCurrentIndex(static_cast<int>(index));
}

void PageSlider::previousPage() {
    // Guarded at 0 because the unsigned index would wrap below it.
    if (selectedIndex() > 0) setSelectedIndex(selectedIndex() - 1);
}

void PageSlider::nextPage() {
    setSelectedIndex(selectedIndex() + 1);
}

QWidget* PageSlider::pageNamed(const std::string& name) const {
    const auto found = nameToVC_.find(name);
    // nullptr when no page has that name.
    return found == nameToVC_.end() ? nullptr : found->second;
}

std::string PageSlider::nameOfPage(const QWidget* page) const {
    const auto found = viewToName_.find(page);
    // An empty string when the page has no name.
    return found == viewToName_.end() ? std::string() : found->second;
}

void PageSlider::selectedIndexChanged(std::size_t index) {
    prevPageButton_->setVisible(index > 0);
    // Of 3 pages at index 2, the previous button shows and the next one hides.
    nextPageButton_->setVisible(index + 1 < pageCount());
    pageIndicatorsView_->setSelectedIndex(index);
    if (onSelectedIndex_) onSelectedIndex_(index);
}
