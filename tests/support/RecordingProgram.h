#pragma once

// A stand-in for a program on PATH that only writes down each time it is run (its
// arguments, one line a run), so a test can say that a program was never started:
//
//     RecordingProgram xdgMime("xdg-mime");
//     setenv("PATH", xdgMime.path().c_str(), 1);   // or pass it to a child's environment
//     ...
//     EXPECT_EQ(xdgMime.calls(), "");

#include "tests/support/ScratchFolder.h"

#include <cstdlib>
#include <filesystem>
#include <string>

class RecordingProgram {
public:
    explicit RecordingProgram(const std::string& name, const std::string& output = "") {
        folder_.writeFile(name, "#!/bin/sh\necho \"$*\" >> '" + folder_ / "calls" +
                                    "'\nprintf '%s' '" + output + "'\n");
        std::filesystem::permissions(folder_ / name, std::filesystem::perms::owner_all);
    }

    // PATH with the stand-in's folder first.
    std::string path() const {
        const char* path = std::getenv("PATH");
        return folder_.path() + ":" + (path ? path : "/usr/bin:/bin");
    }
    // The arguments of every run, a line each; empty when it never ran.
    std::string calls() const { return ScratchFolder::readFile(folder_ / "calls"); }

private:
    ScratchFolder folder_;
};
