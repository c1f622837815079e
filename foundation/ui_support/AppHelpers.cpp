/*
 * Reads the running kernel's version from uname and compares it, answers the application's name,
 * version and identifier from a dictionary built once in memory, does size arithmetic for fitting
 * sizes into bounds, hands addresses to the desktop opener, and reports a volume's free space
 * through statvfs. The info readers share one lookup that yields null for an absent key, so each
 * reader picks its own fallback: empty text, false, or another key.
 */
#include "foundation/ui_support/AppHelpers.h"

#include "foundation/net/URLExtras.h"
#include "foundation/runtime/Log.h"
#include "platform/base/OpenURL.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <system_error>

#ifndef TOVRELLE_VERSION
#error "TOVRELLE_VERSION must be defined by the build (the project version)"
#endif

using platform::Size;
using platform::URL;
using platform::Value;

namespace OV {

// Reads up to three numbers, each ending at the first non-digit; a dot moves on to the next number
// and anything else ends the scan. For "6.1.0-18-amd64" it reads 6, then 1, then 0, which stops at
// "-", giving 6.1.0; for "5" the other two stay 0; an unreadable or overflowing number becomes 0
// and ends the scan.
OperatingSystemVersion operatingSystemVersionFromRelease(std::string_view release) {
    std::int64_t numbers[3] = {0, 0, 0};
    const char* next = release.data();
    const char* end = release.data() + release.size();
    for (std::int64_t& number : numbers) {
        auto [stop, error] = std::from_chars(next, end, number);
        if (error != std::errc()) {
            number = 0;
            break;
        }
        if (stop == end || *stop != '.') break;
        next = stop + 1;
    }
    return {numbers[0], numbers[1], numbers[2]};
}

OperatingSystemVersion kernelReleaseVersion() {
    utsname names{};
    if (uname(&names) != 0) return {};
    return operatingSystemVersionFromRelease(names.release);
}

bool isOperatingSystemAtLeast(std::int64_t major, std::int64_t minor, std::int64_t patch) {
    return kernelReleaseVersion() >= OperatingSystemVersion{major, minor, patch};
}

const Value::Dictionary& appInfoDictionary() {
    static const Value::Dictionary info = {
        {"DisplayName", "Tovrelle"},
        {"Name", "Tovrelle"},
        {"Version", TOVRELLE_VERSION},
        {"Identifier", "com.quorventix.Tovrelle"},
    };
    return info;
}

namespace {

// Null when the key is absent; the dictionary is a function-local static that lives as long as the
// program, so the pointer stays valid.
const Value* infoValue(const std::string& key) {
    const Value::Dictionary& info = appInfoDictionary();
    auto found = info.find(key);
    return found == info.end() ? nullptr : &found->second;
}

std::string infoString(const std::string& key) {
    const Value* value = infoValue(key);
    return value && value->isString() ? value->asString() : std::string();
}

} // namespace

std::string appDisplayName() {
    const Value* displayName = infoValue("DisplayName");
    if (displayName && displayName->isString()) return displayName->asString();
    return infoString("Name");
}

std::string appVersionString() {
    return infoString("Version");
}

bool appRequiresPhoneSystem() {
    const Value* value = infoValue("RequiresPhoneSystem");
    return value && value->isBool() && value->asBool();
}

std::string appBundleIdentifier() {
    return infoString("Identifier");
}

std::string appMainWindowLayoutFile() {
    return infoString("MainWindowLayoutFile");
}

bool isPhoneDevice() {
    return false;
}

Size minSize(Size a, Size b) {
    return {std::min(a.width, b.width), std::min(a.height, b.height)};
}

// Width is checked first, then height, and each step only shrinks the size: 400×200 in 100×100
// bounds gives 100×50 from the width, which already fits the height, so 100×50 is the result.
Size sizeFittingWithin(Size size, Size bounds) {
    if (!(size.width > 0 && size.height > 0)) return {};
    const double boundingWidth = std::max(bounds.width, 0.0);
    const double boundingHeight = std::max(bounds.height, 0.0);
    const double aspect = size.width / size.height;
    Size fitted = size;
    if (boundingWidth < fitted.width) fitted = {boundingWidth, boundingWidth / aspect};
    if (boundingHeight < fitted.height) fitted = {aspect * boundingHeight, boundingHeight};
    return fitted;
}

Size scaleSize(Size size, double factor) {
    return {size.width * factor, size.height * factor};
}

bool openURL(const URL& url) {
    return platform::openURLWithDesktop(url);
}

bool openURLString(std::string_view text) {
    std::optional<URL> url = URL::parse(text);
    return url && openURL(*url);
}

std::uint64_t availableSpaceInVolumeWithPath(const std::string& path) {
    struct statvfs volume {};
    if (statvfs(path.c_str(), &volume) != 0) {
        const int code = errno;
        const std::string reason =
            "statvfs(\"" + path + "\"): " + std::generic_category().message(code);
        logMessage("Error in %s: %s",
                   "std::uint64_t availableSpaceInVolumeWithPath(const std::string&)",
                   reason.c_str());
        return 0;
    }
    // f_bavail counts the blocks free to unprivileged users, in units of f_frsize; the product is
    // taken in 64 bits.
    return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
}

URL writeReviewURL(const URL& url) {
    return URLWithAddedQueryItemName(url, "action", "write-review");
}

} // namespace OV
