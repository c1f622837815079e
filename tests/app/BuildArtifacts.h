#pragma once

// Pictures the interface tests leave for people to look at, in the build folder.
#include <QImage>
#include <filesystem>
#include <string>

// Saves the picture as build/<name> when the test runs inside the build folder (as ctest
// runs it); elsewhere nothing is saved.
inline void saveArtifact(const QImage& picture, const std::string& name) {
    std::filesystem::path folder = std::filesystem::current_path();
    while (folder.has_parent_path() && folder.filename() != "build" && folder != folder.root_path())
        folder = folder.parent_path();
    if (folder.filename() == "build")
        picture.save(QString::fromStdString((folder / name).string()));
}
