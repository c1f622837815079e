// The banded scroll bar: it looks as Qt's own does, and its drawing waits for no other thread.
#include "foundation/widgets/BandedScrollBar.h"

#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <QImage>
#include <QSemaphore>
#include <QThreadPool>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// The bar drawn alone into a picture, as it is drawn over the list it scrolls (a window's
// background is a fill of its own).
template <typename Bar> QImage drawn(QSize size, int maximum, int value, int page) {
    Bar bar(Qt::Vertical);
    bar.resize(size);
    bar.setRange(0, maximum);
    bar.setPageStep(page);
    bar.setValue(value);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    bar.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

TEST(BandedScrollBarTest, DrawsWhatTheScrollBarDraws) {
    struct Case {
        QSize size;
        int maximum, value, page;
    };
    // Lower than a band, a band's height, and tall ones that end in part of a band; the
    // handle at the top, in the middle (across a band's edge) and at the bottom.
    const Case cases[] = {{{14, 40}, 100, 0, 10},   {{14, 64}, 100, 50, 10},
                          {{14, 500}, 1000, 0, 50}, {{16, 500}, 1000, 480, 50},
                          {{14, 777}, 20, 20, 5},   {{14, 129}, 3, 1, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(drawn<BandedScrollBar>(c.size, c.maximum, c.value, c.page),
                  drawn<QScrollBar>(c.size, c.maximum, c.value, c.page))
            << c.size.height() << " rows, value " << c.value;
}

// One bar drawn again and again as its list grows, is scrolled and resized, as a queue's bar
// is: its bands kept from one drawing to the next, it shows what a new bar of Qt's shows.
TEST(BandedScrollBarTest, ABarDrawnAgainAfterEachChangeDrawsWhatANewOneDraws) {
    struct State {
        QSize size;
        int maximum, value, page;
    };
    // The handle shrinks and moves down as the list grows, crosses bands' edges, jumps back
    // to the top, and the bar grows taller and wider and shorter again.
    const State states[] = {
        {{14, 500}, 100, 100, 400}, {{14, 500}, 200, 200, 400},  {{14, 500}, 400, 400, 400},
        {{14, 500}, 800, 800, 400}, {{14, 500}, 800, 0, 400},    {{14, 500}, 900, 450, 400},
        {{14, 700}, 900, 450, 600}, {{16, 700}, 900, 900, 600},  {{16, 300}, 900, 900, 200},
        {{16, 300}, 0, 0, 200},     {{16, 300}, 5000, 4999, 200}};
    BandedScrollBar bar(Qt::Vertical);
    for (const State& s : states) {
        bar.resize(s.size);
        bar.setRange(0, s.maximum);
        bar.setPageStep(s.page);
        bar.setValue(s.value);
        QImage image(s.size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        bar.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        EXPECT_EQ(image, drawn<QScrollBar>(s.size, s.maximum, s.value, s.page))
            << s.size.width() << "x" << s.size.height() << ", range " << s.maximum << ", value "
            << s.value;
    }
}

// Qt's raster engine parts a tall fill among its pool's threads and waits for them. With the
// pool's only thread busy elsewhere, a tall bar is still drawn at once.
TEST(BandedScrollBarTest, ATallBarIsDrawnWithoutQtsThreadPool) {
    QThreadPool& pool = *QThreadPool::globalInstance();
    const int threads = pool.maxThreadCount();
    pool.setMaxThreadCount(1);
    QSemaphore started, release;
    std::atomic<bool> releasedInTime{false};
    pool.start([&] {
        started.release();
        // A deadline, so that a drawing that waits for this thread ends the test too.
        releasedInTime = release.tryAcquire(1, 10000);
    });
    started.acquire();

    const QImage image = drawn<BandedScrollBar>({14, 900}, 1000, 300, 10);
    release.release();
    pool.waitForDone();
    pool.setMaxThreadCount(threads);

    EXPECT_TRUE(releasedInTime) << "the drawing waited for the pool";
    EXPECT_EQ(image.height(), 900);
}

} // namespace
