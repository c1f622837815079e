#pragma once

#include <string>

namespace platform {

// A program module: a library of the program's own in programModulesFolder() that brings
// large libraries a start doesn't need (poppler, libpq, libcurl), loaded when a feature first
// needs them. Only its entry function is looked up; it answers an object of the feature's
// interface, which lives as long as the program (a module is never unloaded).
struct ProgramModule {
    // The address of the entry function; null when the module can't be loaded.
    void* entry = nullptr;
    // Why there is no entry, for the feature's error message; empty when there is one.
    std::string problem;
};

// The module `fileName` of the program's modules folder with its function `entry`, loaded by
// the first call for that file, from any thread; later calls answer the same. A module that
// can't be loaded is logged once, as "<feature> can't be used: <why>", and each call answers
// why. A call for one module doesn't wait for another one being loaded.
//
//     const ProgramModule& module = programModule("libtovrelle-x.so", "tovrelleX", "X");
//     if (!module.entry) return failure(module.problem);
//     auto* x = reinterpret_cast<const X* (*)()>(module.entry)();
const ProgramModule& programModule(const std::string& fileName, const std::string& entry,
                                   const std::string& feature);

// Loads the library at `path` and looks up `entry` in it, without remembering or logging
// anything (what programModule() does for each of its modules).
ProgramModule loadModule(const std::string& path, const std::string& entry);

} // namespace platform
