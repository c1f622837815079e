#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The applications installed on this desktop as the desktop's own files list them: the
// desktop entries (.desktop files of $XDG_DATA_HOME/applications and
// $XDG_DATA_DIRS/applications) and the user's and the system's choices of default
// applications (the mimeapps.list files).
//
// Everything is read from the files on first use and kept; an inotify watch on the folders
// says when any of those files changed, and the next question reads them again. So a
// question costs one non-blocking read of the watch and a look-up, never a process.
//
//     XDGApplications applications;
//     applications.defaultApplicationForType("x-scheme-handler/mailto");  // "thunderbird"
//
// One thread at a time.
class XDGApplications {
public:
    struct DesktopEntry {
        // The path below the applications folder with "/" made "-", without ".desktop".
        std::string id;
        std::string name;
        std::string icon;
        std::string startupWMClass;
        // The file name of the program its Exec line starts ("mousepad" of
        // "Exec=/usr/bin/mousepad %U"), past an "env" and its settings.
        std::string program;
        // Lower-case MIME types of its MimeType key.
        std::vector<std::string> mimeTypes;
        // Hidden=true: the entry counts as uninstalled (it still hides the system's entry
        // of the same id).
        bool hidden = false;
    };

    XDGApplications() = default;
    ~XDGApplications();
    XDGApplications(const XDGApplications&) = delete;
    XDGApplications& operator=(const XDGApplications&) = delete;

    // The installed entries, the user's before the system's, each id once.
    const std::vector<DesktopEntry>& desktopEntries();
    // The entry of a window of class `windowClass` and instance `instance` (the two parts of
    // WM_CLASS), as desktops match them, each test ignoring case and over all entries before
    // the next: the entry's StartupWMClass; its id, or the id's last reverse-DNS part
    // ("mousepad" of "org.xfce.mousepad"); the program of its Exec line. The class is
    // tried before the instance at each step. Hidden entries match nothing.
    std::optional<DesktopEntry> entryForWindow(std::string_view windowClass,
                                               std::string_view instance);
    // A number that changes each time the files are read again: answers kept from before
    // are out of date.
    std::uint64_t generation();

    // The id of the application that opens the MIME type ("x-scheme-handler/mailto"), as
    // xdg-mime would answer: the first installed application of [Default Applications] in
    // the mimeapps.list files taken in XDG order ($XDG_CONFIG_HOME, $XDG_CONFIG_DIRS,
    // $XDG_DATA_HOME/applications, $XDG_DATA_DIRS/applications; in each folder the current
    // desktop's "<desktop>-mimeapps.list" before "mimeapps.list"); without one, the first of
    // [Added Associations] in the same order, then the first entry whose MimeType lists the
    // type. [Removed Associations] of a file take an application out of the associations of
    // that file's folder and the ones after it. Types are compared ignoring case.
    std::optional<std::string> defaultApplicationForType(std::string_view mimeType);

private:
    struct MimeAppsList {
        std::map<std::string, std::vector<std::string>> defaults, added, removed;
    };

    void refreshIfChanged();
    void load();
    void watch(const std::filesystem::path& folder, bool recursive);
    void addWatch(const std::filesystem::path& folder, const std::string& awaited);
    bool installed(const std::string& id) const;

    int inotify_ = -1;
    // Watches of folders that don't exist yet: their nearest existing ancestor, and the name
    // in it whose appearance matters.
    std::map<int, std::string> awaitedNames_;
    bool loaded_ = false;
    std::uint64_t generation_ = 0;
    std::vector<DesktopEntry> entries_;
    std::vector<MimeAppsList> lists_;
    std::map<std::string, std::optional<std::string>> answers_;
};

} // namespace platform
