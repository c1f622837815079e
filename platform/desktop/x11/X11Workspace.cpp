#include "platform/desktop/x11/X11Workspace.h"

#include "platform/base/OpenURL.h"
#include "platform/base/SystemLog.h"
#include "platform/desktop/x11/X11Connection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;
template <typename Reply> ReplyPtr<Reply> own(Reply* reply) {
    return ReplyPtr<Reply>(reply, &std::free);
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// The folders desktop entries are installed in, the user's first.
std::vector<std::filesystem::path> applicationFolders() {
    std::vector<std::filesystem::path> folders;
    const char* home = std::getenv("HOME");
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome)
        folders.emplace_back(std::filesystem::path(dataHome) / "applications");
    else if (home)
        folders.emplace_back(std::filesystem::path(home) / ".local/share/applications");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::string_view dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
    while (!dirs.empty()) {
        const std::size_t end = dirs.find(':');
        if (const auto dir = dirs.substr(0, end); !dir.empty())
            folders.emplace_back(std::filesystem::path(dir) / "applications");
        dirs = end == std::string_view::npos ? std::string_view() : dirs.substr(end + 1);
    }
    return folders;
}

// The keys of the [Desktop Entry] group that say who an application is.
void readDesktopEntry(const std::filesystem::path& file, std::string& name, std::string& icon,
                      std::string& startupWMClass) {
    std::ifstream in(file);
    std::string line;
    bool inMainGroup = false;
    while (std::getline(in, line)) {
        if (line.starts_with('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "Name")
            name = value;
        else if (key == "Icon")
            icon = value;
        else if (key == "StartupWMClass")
            startupWMClass = value;
    }
}

// A URI scheme as RFC 3986 allows it: a letter, then letters, digits, "+", "-" and ".".
bool isURLScheme(std::string_view scheme) {
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
    return std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

// Runs the program with the arguments and answers what it printed, nothing when it
// couldn't run or failed.
std::optional<std::string> outputOf(const std::vector<std::string>& argv) {
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> arguments;
    for (const auto& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string output;
    if (spawned == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0)
            output.append(buffer, std::size_t(n));
    }
    close(out[0]);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

} // namespace

std::shared_ptr<X11Workspace> X11Workspace::open(const std::string& display) {
    const auto connected = connectToDisplay(display);
    if (!connected) return nullptr;
    return std::shared_ptr<X11Workspace>(new X11Workspace(connected->connection, connected->root));
}

X11Workspace::X11Workspace(xcb_connection_t* connection, xcb_window_t root)
    : connection_(connection), root_(root) {}

X11Workspace::~X11Workspace() {
    xcb_disconnect(connection_);
}

xcb_atom_t X11Workspace::atom(const char* name) {
    if (auto known = atoms_.find(name); known != atoms_.end()) return known->second;
    auto reply = own(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(name)), name),
        nullptr));
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    atoms_[name] = atom;
    return atom;
}

std::vector<xcb_window_t> X11Workspace::windowsOfRootProperty(const char* name) {
    auto reply = own(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root_, atom(name), XCB_ATOM_WINDOW, 0, 4096),
        nullptr));
    if (!reply || reply->format != 32) return {};
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    return {windows, windows + xcb_get_property_value_length(reply.get()) / 4};
}

const std::vector<X11Workspace::DesktopEntry>& X11Workspace::desktopEntries() {
    if (entries_) return *entries_;
    entries_.emplace();
    std::vector<std::string> seen;
    for (const auto& folder : applicationFolders()) {
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->path().extension() != ".desktop") continue;
            // The id is the path below the folder with "/" made "-", without ".desktop".
            std::string id = std::filesystem::relative(it->path(), folder).replace_extension();
            std::replace(id.begin(), id.end(), '/', '-');
            // An entry of the user's hides the system's entry of the same id.
            if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
            seen.push_back(id);
            DesktopEntry entry{id, {}, {}, {}};
            readDesktopEntry(it->path(), entry.name, entry.icon, entry.startupWMClass);
            entries_->push_back(std::move(entry));
        }
    }
    return *entries_;
}

std::optional<RunningApplication> X11Workspace::applicationOfWindow(xcb_window_t window) {
    auto classReply = own(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
        nullptr));
    auto pidReply = own(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1),
        nullptr));
    if (!classReply || xcb_get_property_value_length(classReply.get()) == 0) return std::nullopt;
    // "instance\0class\0"
    const std::string both(static_cast<const char*>(xcb_get_property_value(classReply.get())),
                           std::size_t(xcb_get_property_value_length(classReply.get())));
    const std::string instance = both.substr(0, both.find('\0'));
    std::string windowClass = instance;
    if (const std::size_t zero = both.find('\0');
        zero != std::string::npos && zero + 1 < both.size())
        windowClass = both.substr(zero + 1, both.find('\0', zero + 1) - zero - 1);

    RunningApplication application{windowClass, windowClass, {}, 0};
    if (pidReply && pidReply->format == 32 && xcb_get_property_value_length(pidReply.get()) == 4)
        application.processIdentifier =
            *static_cast<const std::uint32_t*>(xcb_get_property_value(pidReply.get()));

    const auto& entries = desktopEntries();
    auto entry = std::find_if(entries.begin(), entries.end(), [&](const DesktopEntry& e) {
        return !e.startupWMClass.empty() && equalIgnoringCase(e.startupWMClass, windowClass);
    });
    if (entry == entries.end())
        entry = std::find_if(entries.begin(), entries.end(), [&](const DesktopEntry& e) {
            return equalIgnoringCase(e.id, windowClass) || equalIgnoringCase(e.id, instance);
        });
    if (entry != entries.end()) {
        application.bundleIdentifier = entry->id;
        if (!entry->name.empty()) application.localizedName = entry->name;
        application.icon = entry->icon;
    }
    return application;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() {
    const auto active = windowsOfRootProperty("_NET_ACTIVE_WINDOW");
    if (active.empty() || active.front() == XCB_NONE) return std::nullopt;
    return applicationOfWindow(active.front());
}

std::vector<RunningApplication> X11Workspace::runningApplications() {
    std::vector<RunningApplication> applications;
    for (const xcb_window_t window : windowsOfRootProperty("_NET_CLIENT_LIST"))
        if (auto application = applicationOfWindow(window))
            if (std::find(applications.begin(), applications.end(), *application) ==
                applications.end())
                applications.push_back(std::move(*application));
    return applications;
}

bool X11Workspace::openURL(const URL& url) {
    return openURLWithDesktop(url);
}

std::optional<std::string> X11Workspace::applicationForURLScheme(const std::string& scheme) {
    if (!isURLScheme(scheme)) return std::nullopt;
    auto output = outputOf({"xdg-mime", "query", "default", "x-scheme-handler/" + scheme});
    if (!output) return std::nullopt;
    while (!output->empty() && std::isspace(static_cast<unsigned char>(output->back())))
        output->pop_back();
    if (output->ends_with(".desktop")) output->resize(output->size() - 8);
    if (output->empty()) return std::nullopt;
    return output;
}

} // namespace platform
