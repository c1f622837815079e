#include "platform/base/UserDefaults.h"

#include "platform/base/ManualRunLoop.h"
#include "platform/base/SettingsFile.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {
std::atomic<int> mkdirCalls{0};
} // namespace

// Counts the folders the program tries to make; the code under test is linked into this
// binary, so its mkdir calls land here.
extern "C" int mkdir(const char* path, mode_t mode) noexcept {
    ++mkdirCalls;
    return static_cast<int>(::syscall(SYS_mkdirat, AT_FDCWD, path, mode));
}

namespace {

namespace fs = std::filesystem;
using platform::Data;
using platform::Date;
using platform::ObserverToken;
using platform::UserDefaults;
using platform::Value;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// ---- Typed reads ----

TEST(UserDefaultsGetters, ConvertLikeSettingsReadersExpect) {
    struct Case {
        std::optional<Value> stored;
        bool asBool;
        std::int64_t asInteger;
        double asDouble;
        std::optional<std::string> asString;
    } cases[] = {
        {true, true, 1, 1, "1"},
        {false, false, 0, 0, "0"},
        {42, true, 42, 42, "42"},
        {0, false, 0, 0, "0"},
        {-7, true, -7, -7, "-7"},
        {2.9, true, 2, 2.9, "2.9"},
        {-2.9, true, -2, -2.9, "-2.9"},
        {0.0, false, 0, 0, "0"},
        {1e300, true, int64Max, 1e300, "1e+300"},
        {-1e300, true, int64Min, -1e300, "-1e+300"},
        {"YES", true, 0, 0, "YES"},
        {"yes", true, 0, 0, "yes"},
        {"True", true, 0, 0, "True"},
        {"TRUE", true, 0, 0, "TRUE"},
        {"1", true, 1, 1, "1"},
        {"2", false, 2, 2, "2"},
        {"no", false, 0, 0, "no"},
        {"0", false, 0, 0, "0"},
        {" 42abc", false, 42, 42, " 42abc"},
        {"-3.75", false, -3, -3.75, "-3.75"},
        {"+8", false, 8, 8, "+8"},
        {"99999999999999999999", false, int64Max, 1e20, "99999999999999999999"},
        {"abc", false, 0, 0, "abc"},
        {"", false, 0, 0, ""},
        {Value(Data::fromString("1")), false, 0, 0, std::nullopt},
        {Value(Date::fromSecondsSince1970(5)), false, 0, 0, std::nullopt},
        {Value(Value::Array{1}), false, 0, 0, std::nullopt},
        {Value(Value::Dictionary{{"a", 1}}), false, 0, 0, std::nullopt},
        {std::nullopt, false, 0, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        auto defaults = UserDefaults::inMemory();
        if (c.stored) defaults->set("key", *c.stored);
        std::string shown = c.stored ? c.stored->description() : "(missing)";
        EXPECT_EQ(defaults->boolForKey("key"), c.asBool) << shown;
        EXPECT_EQ(defaults->integerForKey("key"), c.asInteger) << shown;
        EXPECT_EQ(defaults->doubleForKey("key"), c.asDouble) << shown;
        EXPECT_EQ(defaults->floatForKey("key"), static_cast<float>(c.asDouble)) << shown;
        EXPECT_EQ(defaults->stringForKey("key"), c.asString) << shown;
    }
}

TEST(UserDefaultsGetters, DataArrayAndDictionaryOnlyFromTheirOwnKind) {
    Value values[] = {Value(Data::fromString("d")), Value(Value::Array{"a"}),
                      Value(Value::Dictionary{{"k", "v"}}), Value("text"), Value(1)};
    for (const Value& value : values) {
        auto defaults = UserDefaults::inMemory();
        defaults->set("key", value);
        EXPECT_EQ(defaults->dataForKey("key").has_value(), value.isData()) << value.description();
        EXPECT_EQ(defaults->arrayForKey("key").has_value(), value.isArray()) << value.description();
        EXPECT_EQ(defaults->dictionaryForKey("key").has_value(), value.isDictionary())
            << value.description();
    }
    auto defaults = UserDefaults::inMemory();
    defaults->set("key", Value::Array{"a", 2});
    EXPECT_EQ(defaults->arrayForKey("key"), (Value::Array{"a", 2}));
}

// ---- Registered and stored values ----

TEST(UserDefaults, StoredValuesHideRegisteredOnes) {
    auto defaults = UserDefaults::inMemory();
    EXPECT_EQ(defaults->object("Sound"), std::nullopt);

    defaults->registerDefaults({{"Sound", "Pop"}, {"Volume", 5}});
    EXPECT_EQ(defaults->object("Sound"), Value("Pop"));

    EXPECT_EQ(defaults->storedObject("Sound"), std::nullopt) << "registered is not stored";

    defaults->set("Sound", "Glass");
    EXPECT_EQ(defaults->object("Sound"), Value("Glass"));
    EXPECT_EQ(defaults->storedObject("Sound"), Value("Glass"));
    defaults->registerDefaults({{"Sound", "Tink"}});
    EXPECT_EQ(defaults->object("Sound"), Value("Glass")) << "registering never overrides";

    defaults->removeObject("Sound");
    EXPECT_EQ(defaults->object("Sound"), Value("Tink")) << "removal falls back to registration";

    defaults->set("Volume", 9);
    defaults->set("Volume", Value());
    EXPECT_EQ(defaults->object("Volume"), Value(5)) << "setting null removes";

    defaults->registerDefaults({{"Volume", Value()}});
    EXPECT_EQ(defaults->object("Volume"), std::nullopt) << "a null registration unregisters";
    EXPECT_EQ(defaults->object("Sound"), Value("Tink")) << "other registrations stay";
}

// ---- Observers ----

// Counts the calls of an observer of one key.
struct KeyChangeCounter {
    KeyChangeCounter(UserDefaults& defaults, const std::string& key)
        : token(defaults.addObserver(key, [this](const std::string&) { ++calls; })) {}
    int calls = 0;
    ObserverToken token;
};

TEST(UserDefaultsObservers, RunOncePerChangeOfTheAnsweredValue) {
    auto defaults = UserDefaults::inMemory();
    KeyChangeCounter counter(*defaults, "Sound");
    KeyChangeCounter other(*defaults, "Other");

    struct Step {
        const char* what;
        std::function<void()> act;
        int calls;
    } steps[] = {
        {"register a default",
         [&] {
             defaults->registerDefaults({{"Sound", "Pop"}});
         },
         1},
        {"register it again",
         [&] {
             defaults->registerDefaults({{"Sound", "Pop"}});
         },
         1},
        {"store the registered value", [&] { defaults->set("Sound", "Pop"); }, 1},
        {"remove that stored value", [&] { defaults->removeObject("Sound"); }, 1},
        {"store a new value", [&] { defaults->set("Sound", "Glass"); }, 2},
        {"store the same value", [&] { defaults->set("Sound", "Glass"); }, 2},
        {"register under a stored value",
         [&] {
             defaults->registerDefaults({{"Sound", "Tink"}});
         },
         2},
        {"remove the stored value", [&] { defaults->removeObject("Sound"); }, 3},
        {"remove a missing value", [&] { defaults->removeObject("Sound"); }, 3},
        {"integer 1 after double 1.0",
         [&] {
             defaults->set("Sound", 1.0);
             defaults->set("Sound", 1);
         },
         5},
        {"unregister under a stored value",
         [&] {
             defaults->registerDefaults({{"Sound", Value()}});
         },
         5},
        {"set null", [&] { defaults->set("Sound", Value()); }, 6},
    };
    for (const auto& step : steps) {
        step.act();
        EXPECT_EQ(counter.calls, step.calls) << step.what;
    }
    EXPECT_EQ(other.calls, 0);
}

TEST(UserDefaultsObservers, SeeTheNewValueOnTheChangingThread) {
    auto defaults = UserDefaults::inMemory();
    std::optional<Value> seen;
    std::thread::id thread;
    ObserverToken token = defaults->addObserver("Level", [&](const std::string& key) {
        seen = defaults->object(key);
        thread = std::this_thread::get_id();
    });
    std::thread writer([&] { defaults->set("Level", 3); });
    std::thread::id writerId = writer.get_id();
    writer.join();
    EXPECT_EQ(seen, Value(3));
    EXPECT_EQ(thread, writerId);
}

TEST(UserDefaultsObservers, MayWriteDefaults) {
    auto defaults = UserDefaults::inMemory();
    // An observer that keeps the level at 10 or below, and one that mirrors it elsewhere.
    std::vector<std::int64_t> levelsSeen;
    ObserverToken clamp = defaults->addObserver("Level", [&](const std::string& key) {
        levelsSeen.push_back(defaults->integerForKey(key));
        if (defaults->integerForKey(key) > 10) defaults->set(key, 10);
    });
    ObserverToken mirror = defaults->addObserver(
        "Level", [&](const std::string& key) { defaults->set("Mirror", *defaults->object(key)); });

    defaults->set("Level", 50);
    EXPECT_EQ(defaults->integerForKey("Level"), 10);
    EXPECT_EQ(defaults->integerForKey("Mirror"), 10);
    EXPECT_EQ(levelsSeen, (std::vector<std::int64_t>{50, 10}));
}

TEST(UserDefaultsObservers, StopWithTheirToken) {
    auto defaults = UserDefaults::inMemory();
    auto counter = std::make_unique<KeyChangeCounter>(*defaults, "k");
    defaults->set("k", 1);
    counter->token.reset();
    defaults->set("k", 2);
    EXPECT_EQ(counter->calls, 1);

    // A moved token keeps the registration; destroying it ends it.
    int calls = 0;
    ObserverToken moved;
    {
        ObserverToken token = defaults->addObserver("k", [&](const std::string&) { ++calls; });
        moved = std::move(token);
        defaults->set("k", 3);
    }
    defaults->set("k", 4);
    EXPECT_EQ(calls, 2);
    moved = ObserverToken();
    defaults->set("k", 5);
    EXPECT_EQ(calls, 2);

    // An observer removed by an earlier observer of the same change does not run.
    ObserverToken second;
    int secondCalls = 0;
    ObserverToken first = defaults->addObserver("k", [&](const std::string&) { second.reset(); });
    second = defaults->addObserver("k", [&](const std::string&) { ++secondCalls; });
    defaults->set("k", 6);
    EXPECT_EQ(secondCalls, 0);

    // A token may outlive its defaults.
    ObserverToken late = defaults->addObserver("k", [](const std::string&) {});
    defaults.reset();
    late.reset();
}

// ---- Files ----

// A private settings folder: XDG_CONFIG_HOME points into a fresh temporary folder, and log
// lines are collected.
class UserDefaultsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            savedEnvironment.emplace_back(name,
                                          value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
        ::setenv("HOME", (root / "home").c_str(), 1);
    }

    void TearDown() override {
        for (const auto& [name, value] : savedEnvironment) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    fs::path folder() const { return root / "config" / "Tovrelle"; }
    fs::path stateFolder() const { return root / "state" / "Tovrelle"; }

    // Replaces the file as editors do: a new file renamed over the old one.
    static void replaceByRename(const fs::path& path, const std::string& text) {
        write(path.string() + ".new", text);
        fs::rename(path.string() + ".new", path);
    }

    static std::string contentsOf(const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    static void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    std::vector<std::string> logLines() const { return log.lines(); }

    ScratchFolder scratch;
    const fs::path root{scratch.path()};
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment;
    LogCapture log;
};

TEST_F(UserDefaultsFiles, SettingsLiveInTheConfigFolder) {
    UserDefaults::setStandard(nullptr);
    EXPECT_EQ(UserDefaults::standard().path(), (folder() / "Defaults.json").string());
    EXPECT_EQ(&UserDefaults::standard(), UserDefaults::standardShared().get());
    UserDefaults::setStandard(nullptr);
    EXPECT_EQ(UserDefaults::suite("SiteInfo")->path(), (folder() / "SiteInfo.json").string());

    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(UserDefaults::suite("SiteInfo")->path(),
              (root / "home" / ".config" / "Tovrelle" / "SiteInfo.json").string());
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(UserDefaults::suite("SiteInfo")->path(),
              (root / "home" / ".config" / "Tovrelle" / "SiteInfo.json").string())
        << "a relative XDG_CONFIG_HOME is ignored";
}

TEST_F(UserDefaultsFiles, StandardCanBeReplacedForTests) {
    auto replacement = UserDefaults::inMemory();
    UserDefaults::setStandard(replacement);
    UserDefaults& before = UserDefaults::standard();
    EXPECT_EQ(&before, replacement.get());
    before.set("k", 1);
    UserDefaults::setStandard(UserDefaults::inMemory());
    replacement.reset();
    EXPECT_EQ(before.integerForKey("k"), 1) << "a replaced standard stays usable";
    EXPECT_FALSE(UserDefaults::standard().object("k"));
    UserDefaults::setStandard(nullptr);
}

TEST_F(UserDefaultsFiles, InvalidSuiteNamesStayInMemory) {
    for (const char* name : {"", "a/b", "..", "x..y", "/etc/passwd"}) {
        auto defaults = UserDefaults::suite(name);
        EXPECT_EQ(defaults->path(), "") << name;
        defaults->set("k", 1);
        EXPECT_EQ(defaults->integerForKey("k"), 1);
    }
    EXPECT_EQ(logLines().size(), 5u);
    EXPECT_THAT(logLines().at(1), HasSubstr("'a/b'"));
    EXPECT_FALSE(fs::exists(root / "config"));
    EXPECT_FALSE(fs::exists(root / "etc"));
}

TEST_F(UserDefaultsFiles, InMemoryNeverTouchesTheDisk) {
    auto defaults = UserDefaults::inMemory();
    defaults->set("k", 1);
    EXPECT_EQ(defaults->path(), "");
    EXPECT_FALSE(fs::exists(root / "config"));
    EXPECT_FALSE(fs::exists(root / "home"));
}

TEST_F(UserDefaultsFiles, OneInstancePerFile) {
    auto first = UserDefaults::suite("Shared");
    auto second = UserDefaults::suite("Shared");
    EXPECT_EQ(first, second);
    first->set("k", 1);
    EXPECT_EQ(second->integerForKey("k"), 1);
    EXPECT_EQ(UserDefaults::atPath((folder() / "Shared.json").string()), first);
}

TEST_F(UserDefaultsFiles, ValuesKeepTheirTypeAcrossAReopen) {
    double infinity = std::numeric_limits<double>::infinity();
    Value::Dictionary values{
        {"bool", true},
        {"int", 7},
        {"int max", int64Max},
        {"int min", int64Min},
        {"whole double", 7.0},
        {"double", 0.1},
        {"tiny double", 5e-324},
        {"infinity", infinity},
        {"minus infinity", -infinity},
        {"nan", std::nan("")},
        {"string", "Grüße \"quoted\" \\ \n \u00e9\U0001F600"},
        {"empty string", ""},
        {"data", Data::fromString(std::string("\x00\xff\x10 binary", 10))},
        {"empty data", Data()},
        {"date", Date::now()},
        {"distant past", Date::distantPast()},
        {"array", Value::Array{1, 2.5, "three", Value(), Value::Array{Value::Array{}}}},
        {"dictionary", Value::Dictionary{{"inner", Value::Dictionary{{"list", Value::Array{true}}}},
                                         {"when", Date::fromSecondsSince1970(1797100201.25)}}},
        {"empty dictionary", Value::Dictionary{}},
        {"looks like data", Value::Dictionary{{"$data", "not base64!"}}},
        {"looks like a date", Value::Dictionary{{"$date", Data::fromString("x")}}},
        {"dollar key", Value::Dictionary{{"$other", 1}}},
        {"", "empty key"},
    };
    {
        auto defaults = UserDefaults::suite("Types");
        for (const auto& [key, value] : values)
            defaults->set(key, value);
    }
    auto reopened = UserDefaults::suite("Types");
    for (const auto& [key, value] : values) {
        auto read = reopened->object(key);
        ASSERT_TRUE(read) << key;
        EXPECT_EQ(*read, value) << key << ": " << read->description() << " vs "
                                << value.description();
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(UserDefaultsFiles, EveryChangeIsSavedAtOnce) {
    auto defaults = UserDefaults::suite("Prefs");
    defaults->registerDefaults({{"registered", 1}});
    defaults->set("kept", "yes");
    defaults->set("removed", 2);
    defaults->removeObject("removed");
    defaults->set("nulled", 3);
    defaults->set("nulled", Value());

    // The file is up to date while the instance is still open.
    std::string text = contentsOf(folder() / "Prefs.json");
    EXPECT_THAT(text, HasSubstr("\"kept\""));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("registered")));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("removed")));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("nulled")));

    // Only the settings file is left in the folder, readable by the user alone.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Prefs.json"});
    struct stat info {};
    ASSERT_EQ(::stat((folder() / "Prefs.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    defaults.reset();
    auto reopened = UserDefaults::suite("Prefs");
    EXPECT_EQ(reopened->object("kept"), Value("yes"));
    EXPECT_FALSE(reopened->object("registered"));
    EXPECT_FALSE(reopened->object("removed"));
    EXPECT_FALSE(reopened->object("nulled"));
}

TEST_F(UserDefaultsFiles, DamagedFileIsMovedAsideAndDefaultsAnswer) {
    struct Case {
        const char* what;
        std::string contents;
    } cases[] = {
        {"bad JSON", "{\"Volume\": 3,"},
        {"empty file", ""},
        {"not an object", "[1, 2]"},
        {"invalid UTF-8", "{\"Volume\": \"\xff\"}"},
        {"null setting", "{\"Volume\": null}"},
        {"bad data", "{\"Volume\": {\"$data\": \"***\"}}"},
        {"bad date", "{\"Volume\": {\"$date\": \"yesterday\"}}"},
        {"bad double", "{\"Volume\": [{\"$double\": \"lots\"}]}"},
        // Nesting like this once overflowed the stack at every start.
        {"nested 30,000 deep",
         "{\"Volume\": " + std::string(30000, '[') + std::string(30000, ']') + "}"},
        {"60 KB of [", std::string(60000, '[')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder());
        log.clear();
        write(folder() / "Prefs.json", c.contents);

        auto defaults = UserDefaults::suite("Prefs");
        defaults->registerDefaults({{"Volume", 5}});
        EXPECT_EQ(defaults->integerForKey("Volume"), 5);

        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder()))
            files.push_back(entry.path());
        ASSERT_EQ(files.size(), 1u);
        EXPECT_THAT(files[0].filename().string(), ::testing::StartsWith("Prefs.json.damaged-"));
        EXPECT_EQ(files[0].filename().string().size(),
                  std::string("Prefs.json.damaged-").size() + 15);
        EXPECT_EQ(contentsOf(files[0]), c.contents);
        ASSERT_EQ(logLines().size(), 1u);
        EXPECT_THAT(logLines()[0], HasSubstr("Prefs.json"));
        EXPECT_THAT(logLines()[0], HasSubstr(files[0].string()));

        // The program goes on: the next change writes a sound file.
        defaults->set("Volume", 8);
        defaults.reset();
        EXPECT_EQ(UserDefaults::suite("Prefs")->integerForKey("Volume"), 8);
    }
}

TEST_F(UserDefaultsFiles, AnEarlierDamagedFileIsNeverOverwritten) {
    for (int round = 0; round < 3; ++round) {
        write(folder() / "Prefs.json", "damaged " + std::to_string(round));
        UserDefaults::suite("Prefs");
    }
    std::set<std::string> contents;
    for (const auto& entry : fs::directory_iterator(folder()))
        contents.insert(contentsOf(entry.path()));
    EXPECT_EQ(contents, (std::set<std::string>{"damaged 0", "damaged 1", "damaged 2"}));
}

TEST_F(UserDefaultsFiles, AFailedSaveKeepsTheValueInMemory) {
    // A file where the settings folder should be: the folder can't be made, even by root.
    write(root / "blocker", "");
    auto defaults = UserDefaults::atPath((root / "blocker" / "Prefs.json").string());
    int calls = 0;
    ObserverToken token = defaults->addObserver("k", [&](const std::string&) { ++calls; });
    defaults->set("k", 1);
    EXPECT_EQ(defaults->integerForKey("k"), 1);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(logLines().size(), 1u);
    EXPECT_THAT(logLines()[0], HasSubstr("Can't save user defaults to '" +
                                         (root / "blocker" / "Prefs.json").string()));
}

// What can't be read as a file is left where it is, costs one log line, and neither blocks
// the start nor reads without end.
TEST_F(UserDefaultsFiles, AnUnreadableFileIsLeftAlone) {
    const fs::path file = folder() / "Prefs.json";
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* reason;
    } cases[] = {
        {"a folder", [&] { fs::create_directories(file); }, "not a regular file"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "not a regular file"},
        {"a link to an endless device", [&] { fs::create_symlink("/dev/zero", file); },
         "not a regular file"},
        {"a file too large for settings",
         [&] { write(file, "{\"k\": \"" + std::string(16 << 20, 'x') + "\"}"); }, "larger than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder());
        fs::create_directories(folder());
        log.clear();
        c.make();
        const auto type = fs::symlink_status(file).type();

        auto defaults = UserDefaults::suite("Prefs");
        defaults->set("k", 1);
        EXPECT_EQ(defaults->integerForKey("k"), 1);
        EXPECT_EQ(defaults->path(), "");
        EXPECT_EQ(fs::symlink_status(file).type(), type);
        ASSERT_EQ(logLines().size(), 1u);
        EXPECT_THAT(logLines()[0], HasSubstr("Can't read user defaults"));
        EXPECT_THAT(logLines()[0], HasSubstr(c.reason));
    }
}

// ---- Outside changes, state, renamed keys ----

TEST_F(UserDefaultsFiles, StateLivesInTheStateFolder) {
    UserDefaults::setStandard(nullptr);
    EXPECT_EQ(UserDefaults::standard().statePath(), (stateFolder() / "State.json").string());
    UserDefaults::setStandard(nullptr);
    EXPECT_EQ(UserDefaults::suite("SiteInfo")->statePath(),
              (stateFolder() / "SiteInfo.json").string());
    ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(UserDefaults::suite("Other")->statePath(),
              (root / "home" / ".local" / "state" / "Tovrelle" / "Other.json").string());
}

// A machine's own values live in the state folder; a file an earlier version kept among
// the settings moves there once, and never over one already there.
TEST_F(UserDefaultsFiles, AMachineSuiteLivesInTheStateFolderAndMovesThereOnce) {
    const fs::path moved = stateFolder() / "Machine.json";
    write(folder() / "Machine.json", R"({"SiteID": "OLD", "SiteCounter": 12})");
    {
        auto machine = UserDefaults::machineSuite("Machine");
        EXPECT_EQ(machine->path(), moved.string());
        EXPECT_EQ(machine->stringForKey("SiteID"), "OLD");
        EXPECT_EQ(machine->integerForKey("SiteCounter"), 12);
        machine->set("SiteCounter", 13);
    }
    EXPECT_FALSE(fs::exists(folder() / "Machine.json"));
    EXPECT_EQ(platform::SettingsFile(moved.string()).load()->at("SiteCounter"), Value(13));
    ASSERT_EQ(logLines().size(), 1u);
    EXPECT_THAT(logLines()[0], HasSubstr("belongs to this machine"));

    // A copied configuration brings the file back: the machine's own stays in use.
    log.clear();
    write(folder() / "Machine.json", R"({"SiteID": "OTHER", "SiteCounter": 99})");
    auto machine = UserDefaults::machineSuite("Machine");
    EXPECT_EQ(machine->stringForKey("SiteID"), "OLD");
    EXPECT_EQ(machine->integerForKey("SiteCounter"), 13);
    EXPECT_TRUE(logLines().empty());

    EXPECT_EQ(UserDefaults::machineSuite("../Machine")->path(), "");
}

// A person edits the file while the program runs: by an editor's rename or in place. The
// new values answer, their observers run once on the loop, and nothing is written back.
TEST_F(UserDefaultsFiles, AnOutsideRewriteIsReadAndObserved) {
    struct Case {
        const char* how;
        std::function<void(const fs::path&, const std::string&)> write;
    } cases[] = {
        {"by rename", replaceByRename},
        {"in place", [](const fs::path& path, const std::string& text) { write(path, text); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        fs::remove_all(folder());
        const fs::path file = folder() / "Prefs.json";
        auto loop = std::make_shared<platform::ManualRunLoop>();
        auto defaults = UserDefaults::atPath(file.string());
        defaults->set("PasteNextShortcut", "KCM:(9,2304)");
        defaults->set("Kept", 1);
        defaults->watchFile(*loop);
        std::vector<std::string> seen;
        ObserverToken shortcut = defaults->addObserver(
            "PasteNextShortcut", [&](const std::string& key) { seen.push_back(key); });
        ObserverToken kept =
            defaults->addObserver("Kept", [&](const std::string& key) { seen.push_back(key); });

        c.write(file, R"J({"PasteNextShortcut": "KCM:(37,2304)", "Kept": 1, "Added": true})J");
        ASSERT_TRUE(loop->runUntil([&] {
            loop->advance(0.25);
            return defaults->stringForKey("PasteNextShortcut") == "KCM:(37,2304)";
        })) << "the edit was never read";
        EXPECT_TRUE(defaults->boolForKey("Added"));
        EXPECT_EQ(seen, std::vector<std::string>{"PasteNextShortcut"});
        EXPECT_TRUE(logLines().empty());

        // The program's own next write is no outside change.
        defaults->set("Kept", 2);
        loop->advance(1);
        EXPECT_EQ(seen, (std::vector<std::string>{"PasteNextShortcut", "Kept"}));
    }
}

// A half-typed edit that isn't JSON leaves the values in use and the person's text alone;
// once mended it is read.
TEST_F(UserDefaultsFiles, AnOutsideEditThatCantBeReadKeepsTheValuesInUse) {
    const fs::path file = folder() / "Prefs.json";
    auto loop = std::make_shared<platform::ManualRunLoop>();
    auto defaults = UserDefaults::atPath(file.string());
    defaults->set("Volume", 3);
    defaults->watchFile(*loop);

    replaceByRename(file, R"({"Volume": 4,)");
    loop->runUntil([&] {
        loop->advance(0.25);
        return !logLines().empty();
    });
    EXPECT_EQ(defaults->integerForKey("Volume"), 3);
    EXPECT_EQ(contentsOf(file), R"({"Volume": 4,)");
    ASSERT_EQ(logLines().size(), 1u);
    EXPECT_THAT(logLines()[0], HasSubstr("the settings in use stay"));

    replaceByRename(file, R"({"Volume": 4})");
    EXPECT_TRUE(loop->runUntil([&] {
        loop->advance(0.25);
        return defaults->integerForKey("Volume") == 4;
    }));
}

// The program writes a setting while the person is still typing the file: the file is
// neither replaced nor moved aside; the changes wait in memory and are merged into it
// once it reads again, with one log line for the wait and one for the merge. Mended back
// to the very text the program last read, the file still gets the waiting changes.
TEST_F(UserDefaultsFiles, AProgramWriteWaitsForAFileBeingTyped) {
    struct Case {
        const char* what;
        std::string mended;
        Value::Dictionary expected;
    } cases[] = {
        {"mended with a new value",
         R"({"Volume": 4, "Theirs": 1})",
         {{"Volume", 4}, {"Theirs", 1}, {"Mine", 2}, {"Other", "x"}}},
        {"mended back as it was", R"({"Volume": 3})", {{"Volume", 3}, {"Mine", 2}, {"Other", "x"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder());
        log.clear();
        const fs::path file = folder() / "Prefs.json";
        auto loop = std::make_shared<platform::ManualRunLoop>();
        auto defaults = UserDefaults::atPath(file.string());
        defaults->set("Volume", 3);
        defaults->watchFile(*loop);

        const std::string typing = R"({"Volume": 3, "Theirs": )";
        write(file, typing);
        defaults->set("Mine", 1);
        defaults->set("Mine", 2);
        defaults->set("Other", "x");
        EXPECT_EQ(contentsOf(file), typing) << "the person's text was replaced";
        EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1)
            << "the file was moved aside";
        EXPECT_EQ(defaults->integerForKey("Mine"), 2);
        ASSERT_EQ(logLines().size(), 1u);
        EXPECT_THAT(logLines()[0], HasSubstr("wait in memory"));
        EXPECT_THAT(logLines()[0], Not(HasSubstr("went on with the defaults")));

        replaceByRename(file, c.mended);
        EXPECT_TRUE(loop->runUntil([&] {
            loop->advance(0.25);
            auto onDisk = platform::SettingsFile(file.string()).load();
            return onDisk && *onDisk == c.expected;
        })) << contentsOf(file);
        EXPECT_EQ(defaults->integerForKey("Volume"), c.expected.at("Volume").asInteger());
        const auto lines = logLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_THAT(lines.back(), HasSubstr("merged the changes made meanwhile"));
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) {
                                    return line.find("wait in memory") != std::string::npos;
                                }),
                  1);

        // From then on each change is written as usual.
        log.clear();
        defaults->set("Mine", 3);
        EXPECT_EQ(platform::SettingsFile(file.string()).load()->at("Mine"), Value(3));
        EXPECT_TRUE(logLines().empty());
        defaults->stopWatchingFile();
    }
}

// The program writes only what it changed: a change made outside since its last read,
// before any watcher saw it, stays in the file and answers from then on.
TEST_F(UserDefaultsFiles, AProgramWriteKeepsOutsideChanges) {
    const fs::path file = folder() / "Prefs.json";
    auto defaults = UserDefaults::atPath(file.string());
    defaults->set("Mine", 1);
    defaults->set("Theirs", 1);
    defaults->set("Removed", 1);
    int theirsCalls = 0;
    ObserverToken token =
        defaults->addObserver("Theirs", [&](const std::string&) { ++theirsCalls; });

    write(file, R"({"Mine": 1, "Theirs": 2, "New": "x"})");
    defaults->set("Mine", 5);

    auto onDisk = platform::SettingsFile(file.string()).load();
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(*onDisk, (Value::Dictionary{{"Mine", 5}, {"Theirs", 2}, {"New", "x"}}));
    EXPECT_EQ(defaults->integerForKey("Theirs"), 2);
    EXPECT_EQ(defaults->stringForKey("New"), "x");
    EXPECT_FALSE(defaults->storedObject("Removed"));
    EXPECT_EQ(theirsCalls, 1);
}

// Counters and markers are no settings: they never reach the settings file, survive a
// reopen, and what an older version left in the settings file moves over once.
TEST_F(UserDefaultsFiles, StateKeysLiveInTheStateFileAndMoveThereOnce) {
    write(folder() / "Prefs.json",
          R"({"ProcessedChangeCount": 7, "BadData_1": true, "Volume": 2, "RACUsageCount": 3})");
    write(stateFolder() / "Prefs.json", R"({"RACUsageCount": 9})");
    auto defaults = UserDefaults::suite("Prefs");
    defaults->registerStateKeys({"ProcessedChangeCount", "RACUsageCount"});
    defaults->registerStateKeys({"BadData_*"}, UserDefaults::StateWrite::atOnce);
    EXPECT_TRUE(defaults->isStateKey("BadData_2"));
    EXPECT_FALSE(defaults->isStateKey("Volume"));

    EXPECT_EQ(defaults->integerForKey("ProcessedChangeCount"), 7);
    EXPECT_EQ(defaults->integerForKey("RACUsageCount"), 9) << "the state file's value wins";
    EXPECT_TRUE(defaults->boolForKey("BadData_1"));
    EXPECT_EQ(*platform::SettingsFile((folder() / "Prefs.json").string()).load(),
              (Value::Dictionary{{"Volume", 2}}));

    defaults->set("ProcessedChangeCount", 8);
    defaults->set("Volume", 3);
    EXPECT_EQ(*platform::SettingsFile((folder() / "Prefs.json").string()).load(),
              (Value::Dictionary{{"Volume", 3}}));
    EXPECT_EQ(*platform::SettingsFile((stateFolder() / "Prefs.json").string()).load(),
              (Value::Dictionary{
                  {"ProcessedChangeCount", 8}, {"BadData_1", true}, {"RACUsageCount", 9}}));
    struct stat info {};
    ASSERT_EQ(::stat((stateFolder() / "Prefs.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // An outside edit that puts a counter back in the settings file moves it again.
    replaceByRename(folder() / "Prefs.json", R"({"Volume": 3, "ProcessedChangeCount": 1})");
    defaults->reloadFile();
    EXPECT_EQ(*platform::SettingsFile((folder() / "Prefs.json").string()).load(),
              (Value::Dictionary{{"Volume", 3}}));
    EXPECT_EQ(defaults->integerForKey("ProcessedChangeCount"), 8) << "the state's own wins";

    defaults.reset();
    auto reopened = UserDefaults::suite("Prefs");
    reopened->registerStateKeys({"ProcessedChangeCount"});
    EXPECT_EQ(reopened->integerForKey("ProcessedChangeCount"), 8);
}

// Batched state is written once per batch and never before; a marker is on disk before
// `set` returns; what waits is written at the flush, as at quit.
TEST_F(UserDefaultsFiles, BatchedStateIsWrittenOncePerInterval) {
    auto loop = std::make_shared<platform::ManualRunLoop>();
    const fs::path stateFile = stateFolder() / "Prefs.json";
    auto defaults = UserDefaults::suite("Prefs");
    defaults->registerStateKeys({"Count"});
    defaults->registerStateKeys({"Marker"}, UserDefaults::StateWrite::atOnce);
    defaults->batchStateWrites(*loop, 2.0);

    auto stateOnDisk = [&] { return platform::SettingsFile(stateFile.string()).load(); };
    for (int i = 1; i <= 100; ++i)
        defaults->set("Count", i);
    EXPECT_FALSE(fs::exists(stateFile));
    loop->advance(1.9);
    EXPECT_FALSE(fs::exists(stateFile));
    loop->advance(0.1);
    ASSERT_TRUE(fs::exists(stateFile));
    EXPECT_EQ(*stateOnDisk(), (Value::Dictionary{{"Count", 100}}));
    const auto firstWrite = fs::last_write_time(stateFile);
    const auto inode = [&] {
        struct stat info {};
        ::stat(stateFile.c_str(), &info);
        return info.st_ino;
    };
    const auto firstInode = inode();
    loop->advance(10);
    EXPECT_EQ(inode(), firstInode) << "nothing changed, nothing written";
    EXPECT_EQ(fs::last_write_time(stateFile), firstWrite);

    defaults->set("Marker", true);
    EXPECT_EQ(stateOnDisk()->count("Marker"), 1u);
    defaults->set("Count", 101);
    defaults->flushState();
    EXPECT_EQ(stateOnDisk()->at("Count"), Value(101));
    EXPECT_FALSE(fs::exists(folder() / "Prefs.json")) << "no setting changed";
}

// The state file is written several times a minute: its folder is made by the first write
// only, made again when a write finds it gone, and a file in its place fails the write loudly.
TEST_F(UserDefaultsFiles, StateWritesMakeTheFolderOnlyWhenItIsMissing) {
    const fs::path stateFile = stateFolder() / "Prefs.json";
    auto stateOnDisk = [&] { return platform::SettingsFile(stateFile.string()).load(); };
    auto defaults = UserDefaults::suite("Prefs");
    defaults->registerStateKeys({"Count"}, UserDefaults::StateWrite::atOnce);

    int before = mkdirCalls;
    defaults->set("Count", 1);
    ASSERT_TRUE(fs::exists(stateFile));
    EXPECT_GT(mkdirCalls - before, 0);

    before = mkdirCalls;
    for (int i = 2; i <= 10; ++i)
        defaults->set("Count", i);
    EXPECT_EQ(mkdirCalls - before, 0);
    EXPECT_EQ(stateOnDisk()->at("Count"), Value(10));

    fs::remove_all(stateFolder());
    defaults->set("Count", 11);
    EXPECT_EQ(stateOnDisk()->at("Count"), Value(11));
    EXPECT_TRUE(logLines().empty());
    before = mkdirCalls;
    defaults->set("Count", 12);
    EXPECT_EQ(mkdirCalls - before, 0) << "made again once, then known";

    fs::remove_all(stateFolder());
    write(stateFolder(), "");
    defaults->set("Count", 13);
    EXPECT_EQ(defaults->integerForKey("Count"), 13);
    ASSERT_EQ(logLines().size(), 1u);
    EXPECT_THAT(logLines()[0], HasSubstr("Can't save user defaults to '" + stateFile.string()));
}

// A key an earlier version named otherwise moves once, also when an edit brings it back.
TEST_F(UserDefaultsFiles, ARenamedKeyMovesOnce) {
    struct Case {
        const char* what;
        std::string before;
        Value::Dictionary after;
    } cases[] = {
        {"old only", R"({"OldSync": true, "Other": 1})", {{"NewSync", true}, {"Other", 1}}},
        {"both: the new one wins", R"({"OldSync": false, "NewSync": true})", {{"NewSync", true}}},
        {"new only", R"({"NewSync": false})", {{"NewSync", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder());
        write(folder() / "Prefs.json", c.before);
        auto defaults = UserDefaults::suite("Prefs");
        defaults->registerRenamedKey("OldSync", "NewSync");
        EXPECT_EQ(*platform::SettingsFile((folder() / "Prefs.json").string()).load(), c.after);
        EXPECT_FALSE(defaults->object("OldSync"));
    }
    auto defaults = UserDefaults::suite("Prefs");
    defaults->registerRenamedKey("OldSync", "NewSync");
    std::vector<std::string> seen;
    ObserverToken token =
        defaults->addObserver("NewSync", [&](const std::string& key) { seen.push_back(key); });
    replaceByRename(folder() / "Prefs.json", R"({"OldSync": true})");
    defaults->reloadFile();
    EXPECT_TRUE(defaults->boolForKey("NewSync"));
    EXPECT_EQ(*platform::SettingsFile((folder() / "Prefs.json").string()).load(),
              (Value::Dictionary{{"NewSync", true}}));
    EXPECT_EQ(seen, std::vector<std::string>{"NewSync"});
}

// ---- Threads ----

TEST_F(UserDefaultsFiles, ConcurrentChangesAllArriveAndTheLastIsSaved) {
    constexpr int threads = 4;
    constexpr int rounds = 25;
    auto defaults = UserDefaults::suite("Busy");
    defaults->registerDefaults({{"shared", 0}});
    std::atomic<int> sharedChanges = 0;
    ObserverToken token =
        defaults->addObserver("shared", [&](const std::string&) { ++sharedChanges; });

    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            std::string own = "own" + std::to_string(t);
            for (int i = 1; i <= rounds; ++i) {
                defaults->set(own, i);
                // Distinct per writer and round, so every set is a change.
                defaults->set("shared", t * 1000 + i);
                EXPECT_EQ(defaults->integerForKey(own), i);
                defaults->integerForKey("shared");
                defaults->stringForKey("own" + std::to_string((t + 1) % threads));
            }
        });
    }
    for (auto& worker : workers)
        worker.join();

    EXPECT_EQ(sharedChanges, threads * rounds);
    std::int64_t lastShared = defaults->integerForKey("shared");
    defaults.reset();
    auto reopened = UserDefaults::suite("Busy");
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(reopened->integerForKey("own" + std::to_string(t)), rounds);
    EXPECT_EQ(reopened->integerForKey("shared"), lastShared);
    EXPECT_TRUE(logLines().empty());
}

} // namespace
