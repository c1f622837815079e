/*
 * Tests KeyValueObject, which reads, writes and observes properties that a subclass exposes under
 * key paths. Settings exposes one Observable of each value type, plus a computed, read-only
 * nameLength whose observation is handed on to name. A write is converted to the property's type
 * when the kinds are compatible and refused with one log line otherwise. The fixture's LogCapture
 * collects these lines so each test can check exactly what was logged.
 */
#include "platform/base/KeyValueObject.h"

#include "tests/support/LogCapture.h"

#include <cmath>
#include <cstdint>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::Data;
using platform::Date;
using platform::KeyValueChange;
using platform::KeyValueObject;
using platform::KeyValueObservingOptions;
using platform::Observable;
using platform::ObserverToken;
using platform::Value;
using ::testing::HasSubstr;

class Settings : public KeyValueObject {
public:
    Settings() {
        exposeProperty("flag", flag);
        exposeProperty("count", count);
        exposeProperty("small", small);
        exposeProperty("ratio", ratio);
        exposeProperty("name", name);
        exposeProperty("data", data);
        exposeProperty("date", date);
        exposeProperty("any", any);
        // The three parts are a getter, an empty setter that makes the path read-only, and an
        // observer registrar that subscribes to name. Observing nameLength therefore fires
        // whenever name changes.
        exposeKeyPath("nameLength",
                      {[this] { return Value(static_cast<std::int64_t>(name.get().size())); },
                       {},
                       [this](KeyValueObservingOptions options, Observer observer) {
                           return name.addObserver(options, std::move(observer));
                       }});
    }

    Observable<bool> flag;
    // The starting values 7 and start let the refusal test show that a refused write left them as
    // they were.
    Observable<std::int64_t> count{7};
    Observable<std::uint8_t> small;
    Observable<double> ratio;
    Observable<std::string> name{"start"};
    Observable<Data> data;
    Observable<Date> date;
    Observable<Value> any;
};

class KeyValueObjectTest : public ::testing::Test {
protected:
    LogCapture log;
};

TEST_F(KeyValueObjectTest, ConvertsWrittenValuesToThePropertysType) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each case writes into a fresh Settings and reads back. Numbers written to integers are
    // truncated toward zero (-2.9 gives -2) and clamped to the type's range: 300 gives 255, -4
    // gives 0, and 1e300 gives the int64 maximum. NaN and null give 0, null gives an empty string,
    // and any non-zero number gives true.
    const struct {
        const char* keyPath;
        Value written;
        Value read;
    } cases[] = {
        {"flag", true, true},
        {"flag", 2, true},
        {"flag", 0.0, false},
        {"flag", nullptr, false},
        {"count", 42, 42},
        {"count", true, 1},
        {"count", -2.9, -2},
        {"count", 1e300, std::numeric_limits<std::int64_t>::max()},
        {"count", nan, 0},
        {"count", nullptr, 0},
        {"small", 300, 255},
        {"small", -4, 0},
        {"ratio", 3, 3.0},
        {"ratio", 0.25, 0.25},
        {"name", "text", "text"},
        {"name", nullptr, ""},
        {"data", Data("ab", 2), Data("ab", 2)},
        {"date", Date::fromSecondsSince1970(5), Date::fromSecondsSince1970(5)},
        {"any", Value::Array{1, "x"}, Value::Array{1, "x"}},
    };
    for (const auto& c : cases) {
        Settings settings;
        settings.setValueForKeyPath(c.keyPath, c.written);
        EXPECT_EQ(settings.valueForKeyPath(c.keyPath), c.read)
            << c.keyPath << " = " << c.written.description();
    }
    // Conversions that succeed are not logged.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(KeyValueObjectTest, RefusesValuesOfAnotherKindAndKeepsThePropertysValue) {
    Settings settings;
    // A string into an integer property and a number into a string property are refused. Each logs
    // one line quoting its key path.
    settings.setValueForKeyPath("count", "12");
    settings.setValueForKeyPath("name", 3);
    EXPECT_EQ(settings.count.get(), 7);
    EXPECT_EQ(settings.name.get(), "start");
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_THAT(log.lines()[0], HasSubstr("'count'"));
    EXPECT_THAT(log.lines()[1], HasSubstr("'name'"));
}

TEST_F(KeyValueObjectTest, ObservingAKeyPathObservesTheExposedProperty) {
    Settings settings;
    std::vector<std::string> heard;
    // prior adds a call before the change, in which name still reads the old value.
    ObserverToken token = settings.addObserverForKeyPath(
        "name", KeyValueObservingOptions::prior, [&](const KeyValueChange& change) {
            heard.push_back((change.isPrior ? "before " : "after ") +
                            settings.valueForKeyPath("name").asString());
        });
    // This goes through nameLength's registrar, so it is called after name changes, when the
    // length already reads 4.
    ObserverToken computed = settings.addObserverForKeyPath(
        "nameLength", KeyValueObservingOptions::none, [&](const KeyValueChange&) {
            heard.push_back("length " +
                            std::to_string(settings.valueForKeyPath("nameLength").asInteger()));
        });

    settings.setValueForKeyPath("name", "four");
    EXPECT_EQ(heard, (std::vector<std::string>{"before start", "after four", "length 4"}));
}

TEST_F(KeyValueObjectTest, UnknownAndReadOnlyKeyPathsAreLoggedAndDoNothing) {
    Settings settings;
    // A misspelt key path reads as null. Writing or observing it only logs, and the token returned
    // is inactive.
    EXPECT_TRUE(settings.valueForKeyPath("nmae").isNull());
    settings.setValueForKeyPath("nmae", 1);
    ObserverToken token =
        settings.addObserverForKeyPath("nmae", KeyValueObservingOptions::none, [](auto&) {});
    EXPECT_FALSE(token.isActive());
    // Writing the read-only computed path leaves name as it was.
    settings.setValueForKeyPath("nameLength", 1);
    EXPECT_EQ(settings.name.get(), "start");

    ASSERT_EQ(log.lines().size(), 4u);
    EXPECT_THAT(log.lines()[0], HasSubstr("Settings can't read the unknown key path 'nmae'"));
    EXPECT_THAT(log.lines()[1], HasSubstr("write the unknown key path 'nmae'"));
    EXPECT_THAT(log.lines()[2], HasSubstr("observe the unknown key path 'nmae'"));
    EXPECT_THAT(log.lines()[3], HasSubstr("read-only key path 'nameLength'"));
}

TEST(KeyValueObservable, AssociatedObjectsLiveAndDieWithTheObject) {
    // Only the addresses of these statics are used, as keys for associated objects.
    static const char first = 0, second = 0;
    auto object = std::make_unique<Settings>();
    auto attached = std::make_shared<int>(1);
    std::weak_ptr<int> watch = attached;

    object->setAssociatedObject(&first, attached);
    // The object holds a shared reference to each value, so the first stays alive after the test's
    // own reference is released.
    object->setAssociatedObject(&second, std::make_shared<int>(2));
    EXPECT_EQ(object->associatedObject(&first), attached);
    attached.reset();
    EXPECT_FALSE(watch.expired());

    // Setting null drops the object's reference and the association with it.
    object->setAssociatedObject(&first, nullptr);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(object->associatedObject(&first), nullptr);

    std::weak_ptr<void> other = object->associatedObject(&second);
    // Destroying the object releases the second value, which nothing else owned.
    object.reset();
    EXPECT_TRUE(other.expired());
}

} // namespace
