// The PostgreSQL backend reaches libpq through its module, loaded with the first connection:
// the operator's tool as built finds it and gets as far as the server; a copy of the tool
// without the module fails as a connection fails, saying why, and logs the cause.

#include "tests/support/ScratchFolder.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

// What the command wrote on standard output and error, and its exit status.
std::string outputOf(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1; echo \"exit $?\"").c_str(), "r");
    if (!pipe) return output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    pclose(pipe);
    return output;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(PostgresModuleTest, TheToolLoadsTheModuleAndACopyWithoutItFailsSayingWhy) {
    ScratchFolder scratch;
    // A socket folder with no server: a tool that has libpq gets as far as trying it.
    const std::string environment = "PGHOST='" + scratch.path() + "/no-server' PGPORT=5432 ";
    const std::string copy = scratch.path() + "/bin/tovrelle-sync-admin";
    std::filesystem::create_directories(scratch.path() + "/bin");
    // Its modules folder is found, but holds no libpq module.
    std::filesystem::create_directories(scratch.path() + "/lib/tovrelle");
    std::filesystem::copy_file(TOVRELLE_SYNC_ADMIN, copy);

    const std::string built = outputOf(environment + "'" + TOVRELLE_SYNC_ADMIN + "' install");
    EXPECT_NE(built.find("Can't reach the sync server"), std::string::npos) << built;
    EXPECT_EQ(built.find("library"), std::string::npos) << built;
    EXPECT_NE(built.find("exit 1\n"), std::string::npos) << built;

    const std::string bare = outputOf(environment + "'" + copy + "' install");
    EXPECT_NE(bare.find("tovrelle-sync-admin: Can't sync with a PostgreSQL server: its library "
                        "can't be loaded ("),
              std::string::npos)
        << bare;
    EXPECT_NE(bare.find("libtovrelle-postgres.so"), std::string::npos) << bare;
    EXPECT_EQ(occurrences(bare, "Sync with a PostgreSQL server can't be used: "), 1u) << bare;
    EXPECT_NE(bare.find("exit 1\n"), std::string::npos) << bare;
}

} // namespace
