#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// What the program keeps on disk (the clipping store, its assets, the caches, the settings
// and the state) is as private as the user's mail: its folders are made 0700 and its files
// 0600 whatever the umask, as browsers and mail programs keep their profiles.

// The user's base folders of the XDG rules.
enum class UserFolder {
    data,   // $XDG_DATA_HOME, else ~/.local/share
    cache,  // $XDG_CACHE_HOME, else ~/.cache
    config, // $XDG_CONFIG_HOME, else ~/.config
    state,  // $XDG_STATE_HOME, else ~/.local/state
};

// The base folder of that kind: the variable when it holds an absolute path (a relative one
// is ignored, as the XDG rules ask), else its place under an absolute HOME; nullopt when
// neither says where it is.
std::optional<std::string> userFolder(UserFolder kind);
// The program's own folder in it: "<base>/Tovrelle".
std::optional<std::string> programFolder(UserFolder kind);

// Makes `folder` and its missing parents with mode 0700, and takes the group's and others'
// rights from `folder` itself when it was there already. False with errno set when a part
// can't be made or is no folder.
bool makePrivateFolder(const std::string& folder);

// Creates `path` empty with mode 0600 when it is missing, so that whoever fills it (SQLite,
// which gives its -wal and -shm files the mode of their database) starts from a private
// file. An existing file is left as it is. False with errno set when it can't be created.
bool createPrivateFile(const std::string& path);

// Takes the group's and others' rights from `folder` and from every folder and file below
// it (links are not followed); answers how many entries it changed.
std::size_t makeFolderTreePrivate(const std::string& folder);

// Makes every existing program folder (data, cache, config, state) private with
// makeFolderTreePrivate, and logs one line when it had to change anything. Run at start.
void makeProgramFoldersPrivate();

// A free name beside `path` for moving a damaged file aside, never an existing one:
// "<path>.<label>-YYYYMMDD-HHMMSS" (local time), with "-2", "-3"... when that is taken.
std::string asideFileName(const std::string& path, const std::string& label);

} // namespace platform
