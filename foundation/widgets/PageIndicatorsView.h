#pragma once

#include <QImage>
#include <QSize>
#include <QWidget>
#include <cstddef>
#include <functional>

// A row (or column) of page dots: one image for the selected page, another for the rest.
// A click on a dot selects it; whoever shows the pages follows the selection through
// `setOnSelectedIndexChanged` and sets it back with `setSelectedIndex`:
//
//     auto* dots = new PageIndicatorsView;
//     dots->setNumberOfIndicators(6);
//     dots->setOnSelectedIndexChanged([&](std::size_t page) { pager.select(page); });
//     dots->setSelectedIndex(0);
//
// By default the dots are 8 × 8 with 8 between them, the selected one in the window text
// colour and the others fainter. The dots are centred in the view. Main thread only.
class PageIndicatorsView : public QWidget {
public:
    static constexpr std::size_t notFound = static_cast<std::size_t>(-1);

    explicit PageIndicatorsView(QWidget* parent = nullptr);

    bool verticalColumn() const { return verticalColumn_; }
    void setVerticalColumn(bool vertical);
    std::size_t numberOfIndicators() const { return numberOfIndicators_; }
    // Clears the selection when it would lie past the new count.
    void setNumberOfIndicators(std::size_t count);
    const QImage& selectedIndicatorImage() const { return selectedIndicatorImage_; }
    void setSelectedIndicatorImage(const QImage& image);
    const QImage& nonSelectedIndicatorImage() const { return nonSelectedIndicatorImage_; }
    void setNonSelectedIndicatorImage(const QImage& image);
    double gapBetweenIndicators() const { return gapBetweenIndicators_; }
    void setGapBetweenIndicators(double gap);
    QSize indicatorSize() const { return indicatorSize_; }
    void setIndicatorSize(QSize size);

    // `notFound` when no dot is selected.
    std::size_t selectedIndex() const { return selectedIndex_; }
    // Redraws and tells the follower when the index changes.
    void setSelectedIndex(std::size_t index);
    void setOnSelectedIndexChanged(std::function<void(std::size_t)> block) {
        onSelectedIndexChanged_ = std::move(block);
    }

    // Where the dots are drawn; empty without dots.
    QRectF rectOfIndicators() const;
    // The dot at a point of the view, the nearer one for a point in a gap; `notFound` outside
    // the dots.
    std::size_t indexOfIndicatorByLocation(QPointF point) const;

    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    double lengthAlongAxis(QSizeF size) const {
        return verticalColumn_ ? size.height() : size.width();
    }

    bool verticalColumn_ = false;
    std::size_t numberOfIndicators_ = 0;
    QImage selectedIndicatorImage_;
    QImage nonSelectedIndicatorImage_;
    double gapBetweenIndicators_ = 8;
    std::size_t selectedIndex_ = notFound;
    QSize indicatorSize_{8, 8};
    std::function<void(std::size_t)> onSelectedIndexChanged_;
};
