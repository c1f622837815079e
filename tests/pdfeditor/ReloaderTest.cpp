/*
 * Checks how a widget timeline reloader turns saves into timeline reloads, on the virtual clock of
 * a manual run loop that each test makes the main loop. The fake widget host holds each
 * configuration fetch until the test answers it, and records every reload with the loop's time, so
 * times compare exactly. make creates a reloader, answers its first fetch with the given widgets
 * and runs the loop once, so the reloader knows its widgets before any save. Subclasses choose
 * through shouldReload which widgets a save reloads.
 */
#include "pdfeditor/WidgetTimelineReloader.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/store/Context.h"
#include "platform/store/Model.h"
#include "platform/store/Store.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

// The widget host: answers the configuration fetch when told, records the reloads with
// their virtual times.
struct FakeWidgetCenter : WidgetCenter {
    explicit FakeWidgetCenter(platform::ManualRunLoop& loop) : loop(loop) {}
    // Keeps only the latest completion, so a second fetch before an answer replaces the first one.
    void getCurrentConfigurations(std::function<void(Configurations)> completion) override {
        pending = std::move(completion);
    }
    void reloadTimelines(const std::string& kind) override {
        reloads.emplace_back(kind, loop.now());
    }
    void answer(Configurations result) {
        // Clearing pending before the call lets the completion start a new fetch; answer needs a
        // fetch still waiting, or it calls an empty function.
        auto completion = std::exchange(pending, nullptr);
        completion(std::move(result));
    }
    platform::ManualRunLoop& loop;
    std::function<void(Configurations)> pending;
    // Each entry is a reloaded kind and the loop's virtual time at that reload.
    std::vector<std::pair<std::string, double>> reloads;
};

struct ReloadingEverything : WidgetTimelineReloader {
    using WidgetTimelineReloader::WidgetTimelineReloader;
    // Says yes for every widget and every save, so the tests see only the timing and counting
    // rules.
    bool shouldReload(const WidgetInfo&, const SaveNotice&) override { return true; }
};

class ReloaderTest : public testing::Test {
protected:
    void SetUp() override { platform::RunLoop::setMain(loop_); }
    void TearDown() override { platform::RunLoop::setMain(nullptr); }

    template <class Reloader> std::shared_ptr<Reloader> make(std::vector<WidgetInfo> widgets) {
        auto reloader = WidgetTimelineReloader::create<Reloader>(center_);
        center_->answer(std::move(widgets));
        loop_->runPending();
        return reloader;
    }

    // Declared before center_, whose initializer dereferences it; swapping the two would build the
    // fake host on a null loop.
    std::shared_ptr<platform::ManualRunLoop> loop_ = std::make_shared<platform::ManualRunLoop>();
    std::shared_ptr<FakeWidgetCenter> center_ = std::make_shared<FakeWidgetCenter>(*loop_);
};

using Reloads = std::vector<std::pair<std::string, double>>;

} // namespace

// Three saves and ten virtual seconds still leave no reload and no scheduled count when
// shouldReload is not overridden.
TEST_F(ReloaderTest, TheBaseClassReloadsNothing) {
    auto reloader = make<WidgetTimelineReloader>({{"Queue", "small"}});
    for (int i = 0; i < 3; ++i)
        reloader->willSave({});
    loop_->advance(10);
    EXPECT_TRUE(center_->reloads.empty());
    EXPECT_TRUE(reloader->scheduledReloads().empty());
}

// Each save restarts a two-second wait: saves at 0 to 2.0 half a second apart give one reload at
// 4.0, while saves at 0 and 3.0 give reloads at 2.0 and 5.0.
TEST_F(ReloaderTest, SavesAreCoalescedIntoOneReloadTwoSecondsAfterTheLast) {
    const struct {
        const char* name;
        std::vector<double> saves; // virtual times
        Reloads reloads;
    } cases[] = {
        {"one save", {0}, {{"Queue", 2.0}}},
        {"five saves half a second apart", {0, 0.5, 1.0, 1.5, 2.0}, {{"Queue", 4.0}}},
        {"two saves three seconds apart", {0, 3.0}, {{"Queue", 2.0}, {"Queue", 5.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        center_->reloads.clear();
        auto reloader = make<ReloadingEverything>({{"Queue", "small"}});
        const double start = loop_->now();
        for (double at : c.saves) {
            // Moves the clock to start plus the case's time, e.g. start 12 and at 0.5 advances by
            // 0.5.
            loop_->advance(start + at - loop_->now());
            reloader->willSave({});
        }
        // Ten seconds is past the last reload of every case.
        loop_->advance(10);
        Reloads relative;
        for (auto& [kind, time] : center_->reloads)
            relative.emplace_back(kind, time - start);
        EXPECT_EQ(relative, c.reloads);
        // The count for a kind drops back to 0 once its reload has happened.
        EXPECT_EQ(reloader->scheduledReloads().at("Queue"), 0);
    }
}

// The scheduled count is per kind and counts its widgets, here 2 for "Queue", yet each kind
// reloads only once.
TEST_F(ReloaderTest, TwoWidgetsOfOneKindReloadItOnce) {
    auto reloader =
        make<ReloadingEverything>({{"Queue", "small"}, {"Queue", "large"}, {"Lists", "small"}});
    reloader->willSave({});
    // Counting happens on the main loop, so the pending work has to run before the count shows.
    loop_->runPending();
    EXPECT_EQ(reloader->scheduledReloads().at("Queue"), 2);
    loop_->advance(2.0);
    EXPECT_EQ(center_->reloads, (Reloads{{"Queue", 2.0}, {"Lists", 2.0}}));
    EXPECT_EQ(reloader->scheduledReloads().at("Queue"), 0);
}

// With no widget list yet, a save has nothing to count, and the list answered later does not pick
// that save up.
TEST_F(ReloaderTest, SavesBeforeTheFirstFetchScheduleNothing) {
    auto reloader = WidgetTimelineReloader::create<ReloadingEverything>(center_);
    reloader->willSave({});
    loop_->runPending();
    center_->answer(std::vector<WidgetInfo>{{"Queue", "small"}});
    loop_->advance(5);
    EXPECT_TRUE(center_->reloads.empty());
    EXPECT_FALSE(reloader->scheduledReloads().count("Queue"));
}

// A failed fetch writes one log line naming the method and the error's text as given, and the list
// from the earlier fetch stays.
TEST_F(ReloaderTest, AFailedFetchIsLoggedAndKeepsTheLastList) {
    LogCapture log;
    auto reloader = make<ReloadingEverything>({{"Queue", "small"}});
    reloader->getLatestWidgetInfos();
    center_->answer(platform::ErrorInfo{"WidgetKit", 1, "no %@ widgets", {}});
    loop_->runPending();
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("getLatestWidgetInfos(): no %@ widgets"), std::string::npos);
    ASSERT_TRUE(reloader->widgetInfos());
    EXPECT_EQ(reloader->widgetInfos()->size(), 1u);
}

TEST_F(ReloaderTest, SavesFromAnotherThreadAreCountedOnTheMainLoop) {
    auto reloader = make<ReloadingEverything>({{"Queue", "small"}});
    // The save is made on another thread and joined, so it has fully returned before the checks.
    std::thread([&] { reloader->willSave({}); }).join();
    EXPECT_TRUE(reloader->scheduledReloads().empty()) << "nothing counted off the main loop";
    loop_->runPending();
    EXPECT_EQ(reloader->scheduledReloads().at("Queue"), 1);
    loop_->advance(2);
    EXPECT_EQ(center_->reloads.size(), 1u);
}

namespace {

// Reloads the "Queue" widgets when clippings are inserted.
struct ReloadingOnNewClippings : WidgetTimelineReloader {
    using WidgetTimelineReloader::WidgetTimelineReloader;
    // Only "Queue" widgets, and only for saves that inserted a "Clipping".
    bool shouldReload(const WidgetInfo& info, const SaveNotice& notice) override {
        return info.kind == "Queue" && notice.insertedEntities.count("Clipping");
    }
};

} // namespace

// A real in-memory store: the "List" save at time 0 reloads nothing within three seconds, and the
// "Clipping" save at time 3 reloads "Queue" two seconds later, at 5.
TEST_F(ReloaderTest, FollowsTheSavesOfAStoreContext) {
    using namespace platform::store;
    auto model = Model::create(1);
    model->addEntity("Clipping").attribute("name", AttributeType::string);
    model->addEntity("List").attribute("name", AttributeType::string);
    platform::ErrorInfo error;
    ASSERT_TRUE(model->finalize(&error)) << error.logText();
    auto store = Store::openInMemory(model, &error);
    ASSERT_TRUE(store) << error.logText();
    auto context = Context::create(store, ConcurrencyType::mainQueue);

    auto reloader = make<ReloadingOnNewClippings>({{"Queue", "small"}, {"Lists", "small"}});
    // Observation must start before the saves, or they would not reach the reloader.
    reloader->observe(*context);
    context->insertObject("List")->setValue("name", std::string("Work"));
    ASSERT_TRUE(context->save(&error)) << error.logText();
    loop_->advance(3);
    EXPECT_TRUE(center_->reloads.empty());

    context->insertObject("Clipping")->setValue("name", std::string("hello"));
    ASSERT_TRUE(context->save(&error)) << error.logText();
    loop_->advance(3);
    EXPECT_EQ(center_->reloads, (Reloads{{"Queue", 5.0}}));
}
