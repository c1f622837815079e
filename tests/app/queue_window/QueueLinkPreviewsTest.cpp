#include "QueueWindowTestSupport.h"
#include "app/queue_window/LMDownloadScheduler.h"
#include "app/queue_window/QueueTable.h"
#include "platform/base/UserDefaults.h"
#include "tests/foundation/LocalHTTPServer.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>

namespace {

class QueueLinkPreviewsTest : public QueueWindowTest {
protected:
    void SetUp() override {
        QueueWindowTest::SetUp();
        setenv("no_proxy", "*", 1);
        setenv("NO_PROXY", "*", 1);
        platform::UserDefaults::standard().set(LMDownloadScheduler::downloadLinkPreviewsKey, true);
    }
    void TearDown() override {
        platform::UserDefaults::standard().removeObject(
            LMDownloadScheduler::downloadLinkPreviewsKey);
        platform::UserDefaults::standard().removeObject("HideLinkThumbnails");
        QueueWindowTest::TearDown();
    }

    // `count` link clippings, in the queue's order.
    PasteboardContents::Clippings links(int count, const std::function<std::string(int)>& link) {
        for (int i = 0; i < count; ++i)
            text("L" + std::to_string(i), 100.0 + i, link(i));
        save();
        EXPECT_TRUE(queue->syncWithMOC(opened.context));
        return queue->arrangedObjectsArray();
    }

    // The window shown at 400 × 300, its rows drawn and their caches loaded at once.
    std::unique_ptr<QueueWindow> showWindow() {
        auto window = makeWindow();
        window->resize(400, 300);
        window->show();
        window->queueView().rowDelegate().setLoadsInBackground(false);
        settle(*window);
        return window;
    }
    void settle(QueueWindow& window) {
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::processEvents();
            window.grab();
            loop->runPending();
        }
    }
};

std::optional<std::string> servePage(const std::string& path) {
    if (path == "/page")
        return LocalHTTPServer::response(
            200, "text/html",
            "<html><head><title>Page</title><meta property=\"og:image\" content=\"/picture.png\">"
            "</head><body></body></html>");
    if (path == "/picture.png")
        return LocalHTTPServer::response(200, "image/png", std::string(pngOfSize(400, 200).view()));
    return LocalHTTPServer::response(404, "text/html", "gone");
}

// A link row downloads its page's picture while it shows, then grows to it and draws it
// beside the link; with "HideLinkThumbnails" it is text only again.
TEST_F(QueueLinkPreviewsTest, ALinkRowShowsItsPagesPictureOnceDownloaded) {
    LocalHTTPServer server(servePage);
    const auto rows = links(1, [&](int) { return server.url("/page"); });
    auto window = showWindow();
    QueueTable& table = window->queueView();
    const QModelIndex index = table.dataSource().index(0);
    EXPECT_EQ(table.visualRect(index).height(), 32);
    ASSERT_TRUE(loop->runUntil(
        [&] {
            settle(*window);
            return table.visualRect(index).height() == 14 + 48;
        },
        20));
    EXPECT_EQ(rows[0]->rowHeight(), 62);

    // The picture's red half at the row's left, where the text starts without one.
    const QImage shown = window->grab().toImage();
    const QPoint picture = table.viewport()->mapTo(window.get(), QPoint(12 + 6, 7 + 12));
    const QColor color = shown.pixelColor(picture);
    EXPECT_GT(color.red(), 200) << color.name().toStdString();
    EXPECT_LT(color.blue(), 60) << color.name().toStdString();

    platform::UserDefaults::standard().set("HideLinkThumbnails", true);
    table.rowDelegate().forgetMeasuredHeight(0);
    table.noteHeightChangedForRows(platform::IndexSet(0));
    settle(*window);
    EXPECT_EQ(table.visualRect(index).height(), 32);
}

// A queue scrolled to its end (the newest row) stays there when the last row, a link, grows
// to its picture.
TEST_F(QueueLinkPreviewsTest, TheEndStaysInViewWhenTheLastRowGrows) {
    LocalHTTPServer server(servePage);
    const auto rows =
        links(15, [&](int i) { return i < 14 ? "row " + std::to_string(i) : server.url("/page"); });
    auto window = showWindow();
    QueueTable& table = window->queueView();
    const QModelIndex last = table.dataSource().index(14);
    table.scrollToBottom();
    settle(*window);
    ASSERT_GT(table.verticalScrollBar()->maximum(), 0) << "more rows than the view shows";
    ASSERT_EQ(table.visualRect(last).bottom(), table.viewport()->height() - 1);
    ASSERT_TRUE(loop->runUntil(
        [&] {
            settle(*window);
            return table.visualRect(last).height() == 14 + 48;
        },
        20));
    EXPECT_EQ(table.visualRect(last).bottom(), table.viewport()->height() - 1)
        << "the grown row's end is in view";
}

// Downloads start three at a time; a free place goes to the topmost row in view that waits,
// and rows that scrolled far away wait no more. Nothing starts while downloads are off.
TEST_F(QueueLinkPreviewsTest, DownloadsGoToTheRowsInViewTopmostFirst) {
    const auto rows = links(60, [](int i) { return "https://example.com/" + std::to_string(i); });
    struct Started {
        std::string link;
        std::function<void(bool, bool)> done;
    };
    std::vector<Started> started;
    platform::UserDefaults::standard().set(LMDownloadScheduler::downloadLinkPreviewsKey, false);
    auto window = makeWindow();
    QueueTable& table = window->queueView();
    QueueLinkPreviews& previews = table.rowDelegate().linkPreviews();
    previews.setDownloader([&](const auto&, const platform::URL& link, const platform::URL&,
                               std::function<void(bool, bool)> done) {
        started.push_back({link.absoluteString(), std::move(done)});
    });
    window->resize(400, 300);
    window->show();
    table.rowDelegate().setLoadsInBackground(false);
    settle(*window);
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(previews.waitingCount(), 0u);

    platform::UserDefaults::standard().set(LMDownloadScheduler::downloadLinkPreviewsKey, true);
    window->queueView().viewport()->update();
    settle(*window);
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(started[0].link, "https://example.com/0");
    EXPECT_GT(previews.waitingCount(), 2u) << "the other rows in view wait";

    table.scrollToRow(40);
    settle(*window);
    started[0].done(false, false);
    ASSERT_EQ(started.size(), 4u);
    const auto top = table.indexAt(QPoint(table.viewport()->width() / 2, 0)).row();
    EXPECT_EQ(started[3].link, "https://example.com/" + std::to_string(top));
    EXPECT_GE(top, 30);
    // The rows at the top are far out of view now: their waiting downloads went.
    for (auto& each : std::vector(started.begin() + 1, started.end()))
        each.done(false, false);
    for (const auto& each : started)
        EXPECT_NE(each.link, "https://example.com/5");
}

} // namespace
