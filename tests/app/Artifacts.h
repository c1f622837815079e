#pragma once

#include <QImage>
#include <QString>
#include <filesystem>
#include <string>

// Saves a picture for people to look at as build/<name>: the tests run inside the build
// folder. Outside one, nothing is saved.
inline void saveBuildArtifact(const QImage& picture, const std::string& name) {
    std::filesystem::path folder = std::filesystem::current_path();
    while (folder.has_parent_path() && folder.filename() != "build" && folder != folder.root_path())
        folder = folder.parent_path();
    if (folder.filename() == "build")
        picture.save(QString::fromStdString((folder / name).string()));
}
