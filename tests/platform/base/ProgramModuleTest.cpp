// Modules are loaded once, answer their entry function, and say why when they can't be
// loaded, logging it once however many threads ask.
#include "platform/base/ProgramModule.h"

#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::loadModule;
using platform::programModule;
using platform::ProgramModule;

using TestModuleEntry = const char* (*)();

TEST(ProgramModuleTest, ALoadedModuleAnswersThroughItsEntry) {
    const ProgramModule module = loadModule(TOVRELLE_TEST_MODULE, "tovrelleTestModule");
    ASSERT_NE(module.entry, nullptr) << module.problem;
    EXPECT_EQ(module.problem, "");
    EXPECT_STREQ(reinterpret_cast<TestModuleEntry>(module.entry)(), "answered by the test module");
}

TEST(ProgramModuleTest, AModuleThatCantBeHadSaysWhy) {
    ScratchFolder folder;
    const std::string notALibrary = folder.path() + "/libnot-a-library.so";
    std::ofstream(notALibrary) << "just text\n";
    const struct {
        const char* name;
        std::string path;
        const char* entry;
        std::string named; // what the problem names
    } cases[] = {
        {"missing file", folder.path() + "/libmissing.so", "tovrelleTestModule", "libmissing.so"},
        {"not a library", notALibrary, "tovrelleTestModule", "libnot-a-library.so"},
        {"no such entry", TOVRELLE_TEST_MODULE, "tovrelleOtherEntry", "tovrelleOtherEntry"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const ProgramModule module = loadModule(row.path, row.entry);
        EXPECT_EQ(module.entry, nullptr);
        EXPECT_NE(module.problem.find(row.named), std::string::npos) << module.problem;
    }
}

// However many threads ask at once, a module that can't be loaded is tried and logged once,
// and each asker learns why.
TEST(ProgramModuleTest, AModuleThatCantBeLoadedIsLoggedOnceForEveryThread) {
    LogCapture log;
    // A module is looked for once a process: each run of the test (--gtest_repeat) asks for
    // one not asked for before.
    static int runs = 0;
    const std::string fileName = "libtovrelle-nowhere-" + std::to_string(++runs) + ".so";
    std::vector<const ProgramModule*> answers(8);
    std::vector<std::thread> threads;
    for (auto& answer : answers)
        threads.emplace_back(
            [&] { answer = &programModule(fileName, "tovrelleNowhere", "Something rare"); });
    for (auto& thread : threads)
        thread.join();
    for (const ProgramModule* answer : answers) {
        EXPECT_EQ(answer, answers[0]);
        EXPECT_EQ(answer->entry, nullptr);
        EXPECT_FALSE(answer->problem.empty());
    }
    EXPECT_EQ(&programModule(fileName, "tovrelleNowhere", "Something rare"), answers[0]);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "Something rare can't be used: " + answers[0]->problem);
}

} // namespace
