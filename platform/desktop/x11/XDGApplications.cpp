/*
 * Finds the installed desktop entries and the mimeapps.list associations of the XDG folders, keeps
 * them in memory, and answers from them which entry goes with a window and which application
 * handles a type. load sets inotify watches first and then reads every folder. Each public
 * question calls refreshIfChanged, which reads the pending inotify events without blocking and
 * loads again only when one touches what is watched. Each load increases generation_ and empties
 * the cache of type answers, so a caller holding an earlier generation can tell its results may be
 * stale.
 */
#include "platform/desktop/x11/XDGApplications.h"

#include "platform/base/ASCII.h"
#include "platform/base/SystemLog.h"
#include "platform/desktop/x11/XDGFolders.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

using xdg::environment;
using xdg::folderList;
using xdg::homeFolder;
using xdg::split;

// The folders of mimeapps.list files, most important first.
std::vector<fs::path> mimeAppsFolders() {
    std::vector<fs::path> folders{homeFolder("XDG_CONFIG_HOME", ".config")};
    for (auto& folder : folderList("XDG_CONFIG_DIRS", "/etc/xdg"))
        folders.push_back(std::move(folder));
    folders.push_back(homeFolder("XDG_DATA_HOME", ".local/share") / "applications");
    for (const auto& folder : folderList("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
        folders.push_back(folder / "applications");
    return folders;
}

// The folders desktop entries are installed in, the user's first.
std::vector<fs::path> applicationFolders() {
    std::vector<fs::path> folders{homeFolder("XDG_DATA_HOME", ".local/share") / "applications"};
    for (const auto& folder : folderList("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
        folders.push_back(folder / "applications");
    return folders;
}

// The names of the lists in one folder, most important first: the current desktops' own,
// then the common one.
std::vector<std::string> mimeAppsNames() {
    std::vector<std::string> names;
    // XDG_CURRENT_DESKTOP "ABC:Common" gives "abc-mimeapps.list", "common-mimeapps.list", then
    // "mimeapps.list".
    for (const auto& desktop : split(environment("XDG_CURRENT_DESKTOP"), ':'))
        names.push_back(asciiLowercased(desktop) + "-mimeapps.list");
    names.emplace_back("mimeapps.list");
    return names;
}

// "a.desktop;b.desktop;" as the ids "a", "b".
std::vector<std::string> desktopIDs(std::string_view list) {
    std::vector<std::string> ids = split(list, ';');
    for (auto& id : ids)
        if (id.ends_with(".desktop")) id.resize(id.size() - 8);
    return ids;
}

using xdg::readKeyFile;

// The words of an Exec line, with the quoting rules of the desktop-entry format: a word in
// double quotes may hold blanks, and a backslash there keeps the next character.
std::vector<std::string> execWords(std::string_view line) {
    // `env A=1 "my app" --x` gives env, A=1, my app and --x. A quote opens a word, so `""` gives
    // an empty word, and a quote inside a word continues it: `a"b c"` gives "ab c". A backslash at
    // the very end of the line is kept as it is.
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (std::size_t at = 0; at < line.size(); ++at) {
        const char c = line[at];
        if (quoted) {
            if (c == '\\' && at + 1 < line.size())
                word += line[++at];
            else if (c == '"')
                quoted = false;
            else
                word += c;
        } else if (c == '"') {
            quoted = inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

// The file name of the program an Exec line starts: "env" and its NAME=value settings
// come before the program in some entries.
std::string programOfExec(std::string_view line) {
    const auto words = execWords(line);
    std::size_t at = 0;
    // "/usr/bin/env A=1 -i tool %U": env is skipped, then A=1 (it holds "=") and -i (it starts
    // with "-"), giving "tool". A line of nothing but settings gives "", and "/opt/x/bin/prog"
    // gives "prog".
    if (at < words.size() && fs::path(words[at]).filename() == "env") {
        ++at;
        while (at < words.size() &&
               (words[at].find('=') != std::string::npos || words[at].starts_with("-")))
            ++at;
    }
    return at < words.size() ? fs::path(words[at]).filename().string() : std::string();
}

XDGApplications::DesktopEntry readDesktopEntry(const fs::path& file, std::string id) {
    XDGApplications::DesktopEntry entry{std::move(id), {}, {}, {}, {}, {}, false};
    // Only the exact keys of the "Desktop Entry" group count, and a later line for a key replaces
    // the earlier one. Hidden is set only by the value "true", and the mime types are lowercased
    // to match the lowercased type they are compared with.
    readKeyFile(file, [&](const std::string& group, std::string_view key, std::string_view value) {
        if (group != "Desktop Entry") return;
        if (key == "Name")
            entry.name = value;
        else if (key == "Icon")
            entry.icon = value;
        else if (key == "StartupWMClass")
            entry.startupWMClass = value;
        else if (key == "Exec")
            entry.program = programOfExec(value);
        else if (key == "MimeType")
            entry.mimeTypes = split(asciiLowercased(value), ';');
        else if (key == "Hidden")
            entry.hidden = value == "true";
    });
    return entry;
}

// What can change the answers: in a folder of mimeapps.list files only those files (other
// programs keep their settings beside them), in an applications folder anything.
constexpr std::uint32_t watchedEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                        IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                        IN_MOVE_SELF;
// A marker kept in awaitedNames_ that tells refreshIfChanged to count only names ending in
// "mimeapps.list"; inotify never sees it as a pattern.
constexpr const char* mimeAppsOnly = "*mimeapps.list";

} // namespace

XDGApplications::~XDGApplications() {
    if (inotify_ >= 0) close(inotify_);
}

void XDGApplications::addWatch(const fs::path& folder, const std::string& awaited) {
    // inotify_add_watch gives back the same descriptor for a folder this descriptor already
    // watches, so a second reason lands on the known entry; a watch that fails is skipped without
    // a word.
    const int descriptor = inotify_add_watch(inotify_, folder.c_str(), watchedEvents);
    if (descriptor < 0) return;
    // One folder may be watched for several reasons: then every event counts.
    if (const auto known = awaitedNames_.find(descriptor);
        known != awaitedNames_.end() && known->second != awaited)
        known->second.clear();
    else
        awaitedNames_[descriptor] = awaited;
}

void XDGApplications::watch(const fs::path& folder, bool recursive) {
    std::error_code error;
    fs::path existing = folder;
    // For "/a/b/c" when only "/a" exists, the loop awaits "c", then "b", and watches "/a" awaiting
    // "b"; once "b" is created, the reload that follows watches "/a/b" awaiting "c". A relative
    // path with no existing folder ends at an empty path and nothing is watched.
    std::string awaited = recursive ? std::string() : mimeAppsOnly;
    // A folder that isn't there yet: its nearest ancestor says when it comes.
    while (!fs::is_directory(existing, error) && existing.has_relative_path()) {
        awaited = existing.filename().string();
        existing = existing.parent_path();
    }
    if (!fs::is_directory(existing, error)) return;
    addWatch(existing, awaited);
    // inotify doesn't follow subfolders, so each one of an existing recursive folder gets its own
    // watch, where every event counts.
    if (!recursive || existing != folder) return;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        if (it->is_directory(error)) addWatch(it->path(), {});
}

void XDGApplications::refreshIfChanged() {
    if (loaded_ && inotify_ >= 0) {
        // The descriptor doesn't block, so the loop ends when nothing is left to read; each record
        // is a header plus len bytes of name, read from a buffer aligned for the header.
        alignas(inotify_event) std::array<char, 4096> buffer;
        ssize_t length;
        while ((length = read(inotify_, buffer.data(), buffer.size())) > 0) {
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                const std::string_view name = event->len ? event->name : "";
                const auto awaited = awaitedNames_.find(event->wd);
                // An overflow comes with descriptor -1, which no watch has, so it matters by the
                // first test. In "/etc/xdg", watched for mimeapps only, a change to
                // "abc-mimeapps.list" matters but one to "other.conf" does not.
                const bool matters =
                    awaited == awaitedNames_.end() || awaited->second.empty() ||
                    (event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) ||
                    (awaited->second == mimeAppsOnly ? name.ends_with("mimeapps.list")
                                                     : name == awaited->second);
                if (matters) loaded_ = false;
            }
        }
    }
    // The first question always loads. When inotify couldn't be set up, loaded_ stays true
    // afterwards, so nothing is read again.
    if (!loaded_) load();
}

void XDGApplications::load() {
    // Closing the old descriptor drops all its watches, so each load starts from a fresh set,
    // including folders that appeared since.
    if (inotify_ >= 0) close(inotify_);
    awaitedNames_.clear();
    // Watched before reading: a change while reading brings a second reading.
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0)
        systemLog("Can't watch the desktop's applications: changes show after a restart");
    const auto mimeFolders = mimeAppsFolders();
    const auto appFolders = applicationFolders();
    if (inotify_ >= 0) {
        // A folder that is also an applications folder is left to the recursive watch, which
        // counts every event in it.
        for (const auto& folder : mimeFolders)
            if (std::find(appFolders.begin(), appFolders.end(), folder) == appFolders.end())
                watch(folder, false);
        for (const auto& folder : appFolders)
            watch(folder, true);
    }
    loaded_ = true;
    ++generation_;
    // Cached answers, including those of no application, hold only until the next load.
    answers_.clear();

    entries_.clear();
    for (const auto& folder : appFolders) {
        std::error_code error;
        // A folder's entries by id, whatever order the folder lists them in: answers that two
        // entries could give (two with the same program) stay the same from run to run.
        const std::size_t folderStart = entries_.size();
        for (auto it = fs::recursive_directory_iterator(folder, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it->path().extension() != ".desktop") continue;
            // "vendor/tool.desktop" under a folder gives "vendor-tool": the extension is dropped,
            // then each "/" becomes "-".
            std::string id = fs::relative(it->path(), folder).replace_extension();
            std::replace(id.begin(), id.end(), '/', '-');
            // An entry of the user's hides the system's entry of the same id.
            if (std::any_of(entries_.begin(), entries_.end(),
                            [&](const DesktopEntry& e) { return e.id == id; }))
                continue;
            entries_.push_back(readDesktopEntry(it->path(), std::move(id)));
        }
        std::sort(entries_.begin() + std::ptrdiff_t(folderStart), entries_.end(),
                  [](const DesktopEntry& a, const DesktopEntry& b) { return a.id < b.id; });
    }

    lists_.clear();
    const auto names = mimeAppsNames();
    // Lists are kept folder by folder, each folder's desktop lists before its common one, which
    // sets the order defaultApplicationForType goes through them.
    for (const auto& folder : mimeFolders)
        for (const auto& name : names) {
            std::error_code error;
            if (!fs::is_regular_file(folder / name, error)) continue;
            MimeAppsList list;
            readKeyFile(folder / name, [&](const std::string& group, std::string_view key,
                                           std::string_view value) {
                auto* section = group == "Default Applications"   ? &list.defaults
                                : group == "Added Associations"   ? &list.added
                                : group == "Removed Associations" ? &list.removed
                                                                  : nullptr;
                // Keys are lowercased to match the lowercased type looked up; a key given twice in
                // a group keeps its last value.
                if (section) (*section)[asciiLowercased(key)] = desktopIDs(value);
            });
            lists_.push_back(std::move(list));
        }
}

const std::vector<XDGApplications::DesktopEntry>& XDGApplications::desktopEntries() {
    refreshIfChanged();
    return entries_;
}

std::optional<XDGApplications::DesktopEntry>
XDGApplications::entryForWindow(std::string_view windowClass, std::string_view instance) {
    refreshIfChanged();
    const auto lastPart = [](std::string_view id) {
        const std::size_t dot = id.rfind('.');
        return dot == std::string_view::npos ? std::string_view() : id.substr(dot + 1);
    };
    using Key = std::function<std::string_view(const DesktopEntry&)>;
    // All the entries are tried with one key, for both names, before the next key, so a
    // StartupWMClass matching the instance beats an id matching the class. "org.example.Tool" has
    // the last part "Tool", which matches "tool"; an id without a dot gives an empty key, which is
    // skipped.
    const Key keys[] = {
        [](const DesktopEntry& e) { return std::string_view(e.startupWMClass); },
        [](const DesktopEntry& e) { return std::string_view(e.id); },
        [&](const DesktopEntry& e) { return lastPart(e.id); },
        [](const DesktopEntry& e) { return std::string_view(e.program); },
    };
    for (const auto& keyOf : keys)
        for (const std::string_view name : {windowClass, instance}) {
            if (name.empty()) continue;
            for (const auto& entry : entries_) {
                const std::string_view key = keyOf(entry);
                if (!entry.hidden && !key.empty() && equalsIgnoringAsciiCase(key, name))
                    return entry;
            }
        }
    return std::nullopt;
}

std::uint64_t XDGApplications::generation() {
    // Refreshing first means a change on disk since the last question raises the generation now.
    refreshIfChanged();
    return generation_;
}

// No refresh here: it is called by defaultApplicationForType after that has refreshed. Ids compare
// exactly, case included.
bool XDGApplications::installed(const std::string& id) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const DesktopEntry& e) { return e.id == id && !e.hidden; });
}

std::optional<std::string> XDGApplications::defaultApplicationForType(std::string_view mimeType) {
    refreshIfChanged();
    const std::string type = asciiLowercased(mimeType);
    if (const auto known = answers_.find(type); known != answers_.end()) return known->second;
    auto answer = [&]() -> std::optional<std::string> {
        const auto listed = [&](const auto& section) -> const std::vector<std::string>& {
            static const std::vector<std::string> none;
            const auto found = section.find(type);
            return found == section.end() ? none : found->second;
        };
        // Defaults win from the first list that names an installed entry, and removals don't apply
        // to them.
        for (const auto& list : lists_)
            for (const auto& id : listed(list.defaults))
                if (installed(id)) return id;
        std::vector<std::string> removed;
        const auto isRemoved = [&](const std::string& id) {
            return std::find(removed.begin(), removed.end(), id) != removed.end();
        };
        // A list's removals are gathered after its additions, so they hide an id only from later
        // lists: when list one removes "b" and list two adds it, "b" is skipped, but when one list
        // both adds and removes "b", "b" is answered.
        for (const auto& list : lists_) {
            for (const auto& id : listed(list.added))
                if (!isRemoved(id) && installed(id)) return id;
            for (const auto& id : listed(list.removed))
                removed.push_back(id);
        }
        // As a last resort, the first entry in entries_ order, the user's folder first and then by
        // id, that lists the type is answered.
        for (const auto& entry : entries_)
            if (!entry.hidden && !isRemoved(entry.id) &&
                std::find(entry.mimeTypes.begin(), entry.mimeTypes.end(), type) !=
                    entry.mimeTypes.end())
                return entry.id;
        return std::nullopt;
    }();
    answers_.emplace(type, answer);
    return answer;
}

} // namespace platform
