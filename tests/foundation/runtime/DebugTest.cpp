/*
 * Tests three debugging helpers. The first is LifeWatch, which counts and logs the construction
 * and destruction of objects of one watched class and its subclasses. The second is Debug's time
 * and memory figures, and the third is MOCDebugMonitor, which logs a store context's change and
 * save notifications. LifeWatch stays off until a class is chosen by name (through
 * debugWatchClass, Debug::setSwizzledClass or watchClassNamedBy) or an object is chosen by
 * pointer. LogCapture collects the logged lines, and the monitor tests build an in-memory store
 * with one entity whose reports they check.
 */
#include "foundation/runtime/Debug.h"

#include "foundation/runtime/LifeWatch.h"
#include "foundation/runtime/LifeWatched.h"
#include "foundation/runtime/MOCDebugMonitor.h"
#include "platform/base/ErrorInfo.h"
#include "platform/store/Context.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/Model.h"
#include "platform/store/Store.h"
#include "tests/support/LogCapture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <vector>

// Outside the anonymous namespace, whose name differs between compilers.
class Watchable : public OV::LifeWatched<Watchable> {};
// Derived adds nothing of its own, so watching it by name logs nothing, while watching Watchable
// counts it under the base's name.
class Derived : public Watchable {};
// Named inherits LifeWatchedSubclass<Named> privately, which gives it its own name in the logs,
// and inherits Watchable publicly.
class Named : OV::LifeWatchedSubclass<Named>, public Watchable {
public:
    int payload[4] = {}; // its base doesn't start where the object does
};
// Other has its own LifeWatched base, unrelated to Watchable, so watching one of the two classes
// never counts the other.
class Other : public OV::LifeWatched<Other> {};
// The virtual destructor makes Shape polymorphic; the collection dump names the first element
// Circle even though it is held as a Shape.
struct Shape {
    virtual ~Shape() = default;
};
struct Circle : Shape {};

namespace {

using Counts = OV::LifeWatch::Counts;

class LifeWatchTest : public testing::Test {
protected:
    // Stopping in TearDown keeps a watch switched on by one test from counting objects in the
    // next.
    void TearDown() override { OV::LifeWatch::stop(); }
    LogCapture log;
};

TEST_F(LifeWatchTest, IsOffUntilADeveloperSwitchesItOn) {
    EXPECT_FALSE(OV::LifeWatch::isOn());
    { Watchable a, b; }
    EXPECT_EQ(OV::LifeWatch::counts(), (Counts{0, 0}));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(LifeWatchTest, CountsAndLogsTheLivesOfTheWatchedClassAndItsSubclasses) {
    debugWatchClass("Watchable");
    ASSERT_TRUE(OV::LifeWatch::isOn());
    {
        Watchable watched;
        Derived derived;
        Other other;
        // The copy counts too. watched, derived and copy make 3 constructions, and other is not a
        // Watchable.
        Watchable copy = watched;
    }
    EXPECT_EQ(OV::LifeWatch::counts(), (Counts{3, 3}));
    const auto lines = log.lines();
    // There are six lines, one per construction and one per destruction of the three counted
    // objects, each with a stack trace.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].rfind("<Watchable:", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("> constructed, stack trace:\n"), std::string::npos) << lines[0];
    // The trace must include the gtest body that created the object.
    EXPECT_NE(lines[0].find("TestBody"), std::string::npos) << lines[0];
    EXPECT_NE(lines[5].find("> destroyed, stack trace:\n"), std::string::npos);

    // Another class takes the watch over.
    Debug::setSwizzledClass("Other");
    {
        Watchable quiet;
        Other heard;
    }
    // The counts keep adding up across the switch: only heard adds one of each, which gives 4 and
    // 4.
    EXPECT_EQ(OV::LifeWatch::counts(), (Counts{4, 4}));
}

// A subclass that names itself is logged under its name, watched with its base and by its
// own name; one that doesn't goes by its base's name.
TEST_F(LifeWatchTest, ASubclassThatNamesItselfIsLoggedAndWatchedByItsName) {
    struct Case {
        const char* watched;
        std::vector<std::string> names; // the classes logged, in the order of the events
    } cases[] = {
        {"Watchable", {"Watchable", "Named", "Watchable", "Named", "Watchable", "Watchable"}},
        {"Named", {"Named", "Named"}},
        {"Derived", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.watched);
        // Each case starts from a stopped watch and an empty log, so its names are its own.
        OV::LifeWatch::stop();
        log.clear();
        debugWatchClass(c.watched);
        {
            // When Watchable is watched, the order is: derived built, named built, plain built,
            // named destroyed, then plain and derived destroyed at scope end. Only named's two
            // lines say Named.
            Derived derived;
            auto named = std::make_unique<Named>();
            Watchable plain;
            named.reset();
        }
        std::vector<std::string> names;
        for (const std::string& line : log.lines())
            names.push_back(line.substr(1, line.find(':') - 1));
        EXPECT_EQ(names, c.names);
    }
    OV::LifeWatch::stop();
    { Named quiet; } // off: no name waits for a base that never takes it
    debugWatchClass("Named");
    { Named heard; }
    // Only heard is counted once Named is watched: one construction and one destruction.
    EXPECT_EQ(OV::LifeWatch::counts(), (Counts{1, 1}));
}

TEST(LifeWatch, DumpsACollectionByTheTypesOfItsElements) {
    std::vector<std::shared_ptr<Shape>> shapes{std::make_shared<Circle>(), nullptr,
                                               std::make_shared<Shape>()};
    const std::string collection =
        OV::LifeWatch::dump(&shapes, boost::core::demangle(typeid(shapes).name()));
    const std::string circle = OV::LifeWatch::dump(shapes[0].get(), "Circle");
    const std::string shape = OV::LifeWatch::dump(shapes[2].get(), "Shape");
    // The multi-line form puts each element on its own tab-indented line after its index, and a
    // null element prints as nil.
    EXPECT_EQ(OV::dumpCollection(shapes, true),
              collection + " {\n\t[0]" + circle + "\n\t[1]nil\n\t[2]" + shape + "\n}\n");
    // The single-line form separates elements with spaces and leaves a trailing space before the
    // closing brace.
    EXPECT_EQ(OV::dumpCollection(shapes, false),
              collection + " {[0]" + circle + " [1]nil [2]" + shape + " }");
    const std::vector<Shape*> none;
    // An empty collection prints only {} after its own dump.
    EXPECT_EQ(OV::dumpCollection(none, false),
              OV::LifeWatch::dump(&none, boost::core::demangle(typeid(none).name())) + " {}");
}

TEST_F(LifeWatchTest, AWatchedObjectIsForgottenWhenItGoesAndTheClassWatchStays) {
    auto object = std::make_unique<Other>();
    auto sibling = std::make_unique<Other>();
    // Watching one object targets only that pointer; its sibling of the same class is not a
    // target.
    debugWatchObject(object.get());
    EXPECT_TRUE(OV::LifeWatch::isTarget(object.get(), "Other"));
    EXPECT_FALSE(OV::LifeWatch::isTarget(sibling.get(), "Other"));
    sibling.reset();
    object.reset();
    // Only the watched object's destruction is counted, with no construction since it existed
    // before the watch, and once it is gone the watch turns off.
    EXPECT_EQ(OV::LifeWatch::counts(), (Counts{0, 1}));
    EXPECT_FALSE(OV::LifeWatch::isOn());

    Debug::setSwizzledClass("Watchable");
    auto watched = std::make_unique<Watchable>();
    // This object watch sits on top of a class watch, so when the object goes, the class watch
    // remains.
    Debug::setSwizzledObject(watched.get());
    watched.reset();
    EXPECT_TRUE(OV::LifeWatch::isOn()); // the class is still watched
    { Watchable more; }
    // Starting from 0 and 1, watched adds a construction and a destruction and more adds one of
    // each, which gives 2 and 3.
    EXPECT_EQ(OV::LifeWatch::counts(), (Counts{2, 3}));
}

// The program switches the watch on for the class that the environment or the settings
// name, the environment first.
TEST_F(LifeWatchTest, TheEnvironmentOrASettingSwitchesItOn) {
    const struct {
        const char* environment;
        std::optional<std::string> setting;
        const char* watched; // "" for none
    } cases[] = {
        {"Watchable", std::string("Other"), "Watchable"},
        {nullptr, std::string("Other"), "Other"},
        {"", std::string("Other"), "Other"},
        {nullptr, std::nullopt, ""},
        {"", std::string(""), ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.watched);
        OV::LifeWatch::stop();
        // watchClassNamedBy prefers a non-empty environment value and falls back to the setting
        // when the environment is null or empty. It returns the class it switched on, or "" when
        // neither names one.
        EXPECT_EQ(OV::LifeWatch::watchClassNamedBy(row.environment, row.setting), row.watched);
        EXPECT_EQ(OV::LifeWatch::isOn(), *row.watched != 0);
        {
            Watchable one;
            Other two;
        }
        // When a class is named, exactly one of the two objects is of that class, so each count is
        // 1.
        const std::size_t expected = *row.watched ? 1 : 0;
        EXPECT_EQ(OV::LifeWatch::counts(), (Counts{expected, expected}));
    }
}

TEST(LifeWatch, DumpsClassAndAddress) {
    // Here the address is zero-padded to eight hex digits after the class name.
    EXPECT_EQ(OV::LifeWatch::dump(reinterpret_cast<const void*>(0xbeef), "Thing"),
              "<Thing:0000beef>");
}

TEST(DebugTest, MemorySizesReadInTheirUnits) {
    struct Case {
        std::int64_t bytes;
        std::string text;
    };
    // Below 1024 bytes the count prints as a whole number. From 1024 on, the value takes two
    // decimals and a unit changes only at its full power of 1024, so 1048575 bytes rounds to
    // 1024.00 KB.
    for (const Case& each : std::vector<Case>{{0, "0 bytes"},
                                              {1023, "1023 bytes"},
                                              {1024, "1.00 KB"},
                                              {1536, "1.50 KB"},
                                              {1048575, "1024.00 KB"},
                                              {1048576, "1.00 MB"},
                                              {1073741824, "1.00 GB"},
                                              {5LL * 1073741824, "5.00 GB"}})
        EXPECT_EQ(Debug::memoryText(each.bytes), each.text) << each.bytes;
}

TEST(DebugTest, TimesAndMeasuresTheProcess) {
    Debug& debug = Debug::shared();
    // The clock is the process's: only its first use (not a repeated run's) starts it at 0.
    const bool started = debug.lastTime().has_value();
    const double first = debug.elapsedSeconds();
    if (!started) {
        EXPECT_EQ(first, 0.0);
        EXPECT_FALSE(debug.isSlow());
    }
    EXPECT_GE(debug.elapsedSeconds(), 0.0);
    EXPECT_TRUE(debug.lastTime());

    const std::int64_t before = debug.memoryInUse();
    EXPECT_GT(before, 0);
    // Fresh pages from the kernel, touched so they are resident: a block from the heap may
    // reuse memory that earlier tests of this process left resident, and then nothing grows.
    constexpr std::size_t blockSize = 8 * 1024 * 1024;
    void* mapped =
        ::mmap(nullptr, blockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* block = static_cast<char*>(mapped);
    // Writing every byte makes the pages resident so that memoryInUse sees the growth.
    std::memset(block, 1, blockSize);
    const std::int64_t after = debug.memoryInUse();
    // The delta must equal after - before, the two readings just taken.
    EXPECT_EQ(debug.deltaMemInUse(), after - before);
    // About 8 MB of new resident memory must count as big use and print in MB.
    EXPECT_TRUE(debug.isBigMemUse());
    EXPECT_NE(debug.memInUseStr().find(" MB"), std::string::npos);
    EXPECT_EQ(block[blockSize - 1], 1);
    ::munmap(mapped, blockSize);
}

} // namespace

namespace {

// A store of notes (a name and a count) in memory, watched by a monitor.
class MOCDebugMonitorTest : public testing::Test {
protected:
    MOCDebugMonitorTest() {
        // The model is finalized before the store opens on it, and any failure is reported through
        // error's log text.
        auto model = platform::store::Model::create(1);
        model->addEntity("Note")
            .attribute("name", platform::store::AttributeType::string)
            .attribute("count", platform::store::AttributeType::integer);
        platform::ErrorInfo error;
        EXPECT_TRUE(model->finalize(&error)) << error.logText();
        store = platform::store::Store::openInMemory(model, &error);
        EXPECT_TRUE(store) << error.logText();
        context =
            platform::store::Context::create(store, platform::store::ConcurrencyType::confined);
    }

    // The lines logged, each report's first line with its number replaced by "#".
    std::vector<std::string> reports() const {
        std::vector<std::string> texts;
        for (std::string line : log.lines()) {
            // A report's number sits between " (" and ") ", so "(12)" becomes "(#)"; lines without
            // both markers stay as they are.
            const auto open = line.find(" ("), close = line.find(") ");
            if (open != std::string::npos && close != std::string::npos)
                line.replace(open + 2, close - open - 2, "#");
            texts.push_back(line);
        }
        return texts;
    }

    LogCapture log;
    std::shared_ptr<platform::store::Store> store;
    std::shared_ptr<platform::store::Context> context;
};

TEST_F(MOCDebugMonitorTest, ReportsChangesAndSavesAndMutesWhatIsDisabled) {
    // The monitor reports from construction on. One insert and one save give a change report, a
    // will-save report and a did-save report, in that order.
    MOCDebugMonitor monitor(*context);
    auto note = context->insertObject("Note");
    note->setValue("name", platform::Value("first"));
    ASSERT_TRUE(context->save());
    const std::string id = note->localID();
    auto reports1 = reports();
    ASSERT_EQ(reports1.size(), 3u);
    EXPECT_EQ(reports1[0].rfind("-.-.-.-.-.- (#) -[MOCDebugMonitor monitoredContextDidChange:]", 0),
              0u)
        << reports1[0];
    EXPECT_NE(reports1[0].find("\n\tInserted: Note 0x"), std::string::npos);
    EXPECT_NE(reports1[0].find("/Note/"), std::string::npos) << reports1[0];
    // The did-save report must contain the note's local ID, read after the save.
    EXPECT_NE(reports1[2].find(" " + id + "\n"), std::string::npos) << reports1[2];
    EXPECT_EQ(reports1[1].rfind("-:-:-:-:-:- (#) -[MOCDebugMonitor monitoredContextWillSave:]", 0),
              0u);
    EXPECT_EQ(reports1[2].rfind("-*-*-*-*-*- (#) -[MOCDebugMonitor monitoredContextDidSave:]", 0),
              0u);

    // With will-save muted, the second save adds only a change report and a did-save report, so 3
    // + 2 = 5 lines.
    monitor.disablesWillSaveNotifications = true;
    note->setValue("count", platform::Value(std::int64_t(4)));
    note->setValue("name", platform::Value("second"));
    // processPendingChanges delivers the change notification ahead of the save.
    context->processPendingChanges();
    ASSERT_TRUE(context->save());
    const auto reports2 = reports();
    ASSERT_EQ(reports2.size(), 5u);
    EXPECT_NE(reports2[3].find("\tUpdated: Note 0x"), std::string::npos);
    // The updated attribute names follow the ID, and the count shows only its new value, 4.
    EXPECT_NE(reports2[3].find(": name, count (-> 4)\n"), std::string::npos) << reports2[3];
    EXPECT_EQ(reports2[4].rfind("-*-*-*-*-*-", 0), 0u);
    EXPECT_NE(reports2[4].find("\tUpdated: Note"), std::string::npos);

    context->deleteObject(note);
    monitor.disablesDidChangeNotifications = true;
    monitor.disablesDidSaveNotifications = true;
    ASSERT_TRUE(context->save());
    // With change and did-save muted as well, deleting and saving logs nothing new.
    EXPECT_EQ(reports().size(), 5u);
}

// Before a save, an updated number shows the value the last save stored beside the one to
// be saved; a change report knows no earlier value.
TEST_F(MOCDebugMonitorTest, TheWillSaveLineShowsTheStoredValueBeforeTheNewOne) {
    auto note = context->insertObject("Note");
    note->setValue("count", platform::Value(std::int64_t(3)));
    ASSERT_TRUE(context->save());
    auto unset = context->insertObject("Note");
    ASSERT_TRUE(context->save());

    // The monitor is created after both notes are saved, so only the later changes are reported.
    MOCDebugMonitor monitor(*context);
    note->setValue("name", platform::Value("named"));
    note->setValue("count", platform::Value(std::int64_t(4)));
    unset->setValue("count", platform::Value(std::int64_t(7)));
    context->processPendingChanges();
    ASSERT_TRUE(context->save());
    const auto lines = reports();
    ASSERT_EQ(lines.size(), 3u);
    const std::string noteLine = " " + note->localID() + ": ";
    const std::string unsetLine = " " + unset->localID() + ": ";
    EXPECT_NE(lines[0].find(noteLine + "name, count (-> 4)\n"), std::string::npos) << lines[0];
    // In the will-save report the count shows the stored 3 beside the new 4.
    EXPECT_NE(lines[1].find(noteLine + "name, count (3 -> 4)\n"), std::string::npos) << lines[1];
    // The second note was saved with no count, so its stored value shows as null.
    EXPECT_NE(lines[1].find(unsetLine + "count (null -> 7)\n"), std::string::npos) << lines[1];
}

// The counters are the process's: each report's number follows the one before of its kind.
TEST_F(MOCDebugMonitorTest, EachKindCountsItsOwnReports) {
    MOCDebugMonitor monitor(*context);
    monitor.disablesDidChangeNotifications = true;
    // This reads the raw report number right after " (", before any replacement with "#".
    auto number = [](const std::string& line) {
        return std::stoi(line.substr(line.find(" (") + 2));
    };
    for (int i = 0; i < 2; ++i) {
        context->insertObject("Note");
        ASSERT_TRUE(context->save());
    }
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    // With change reports muted, the lines alternate will-save and did-save, so lines[0] and
    // lines[2] are of one kind and their numbers differ by one.
    EXPECT_EQ(number(lines[2]), number(lines[0]) + 1);
    EXPECT_EQ(number(lines[3]), number(lines[1]) + 1);
}

} // namespace
