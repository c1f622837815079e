#pragma once

#include "platform/base/Geometry.h"
#include "platform/base/URL.h"
#include "platform/base/Value.h"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace OV {

// Small application-wide helpers: the running system's version, the values of the
// application's information dictionary, size arithmetic for thumbnails and previews,
// opening addresses with the desktop, and the free space of a volume.

// A system version as three numbers. Compares number by number, major first.
struct OperatingSystemVersion {
    std::int64_t majorVersion = 0;
    std::int64_t minorVersion = 0;
    std::int64_t patchVersion = 0;

    auto operator<=>(const OperatingSystemVersion&) const = default;
};

// The version of the running system: on Linux, the kernel's release as uname reports it
// ("6.1.0-18-amd64" gives 6.1.0). It is the one version every distribution has, and the
// checks that ask for a minimum version care about kernel features. All zeros when uname
// fails.
OperatingSystemVersion kernelReleaseVersion();
// The same under the name callers from other platforms know.
inline OperatingSystemVersion operatingSystemVersion() {
    return kernelReleaseVersion();
}

// The first three dot-separated numbers of a kernel release text; missing or unreadable
// numbers are 0.
OperatingSystemVersion operatingSystemVersionFromRelease(std::string_view release);

// Whether the running system is this version or later.
bool isOperatingSystemAtLeast(std::int64_t major, std::int64_t minor, std::int64_t patch);

// The application's information dictionary ("DisplayName", "Name", "Version", "Identifier").
// Made once, in memory only: nothing stores its keys or sends them. The values below read it.
const platform::Value::Dictionary& appInfoDictionary();

// "DisplayName", else "Name".
std::string appDisplayName();
// "Version": the project version the build was made from.
std::string appVersionString();
// "RequiresPhoneSystem"; false when absent, which it is on this platform.
bool appRequiresPhoneSystem();
std::string appBundleIdentifier();
// "MainWindowLayoutFile"; empty when absent, which it is on this platform.
std::string appMainWindowLayoutFile();
// Always false here.
bool isPhoneDevice();

// The smaller width and the smaller height.
platform::Size minSize(platform::Size a, platform::Size b);

// `size` scaled down, keeping its aspect ratio, until it fits within `bounds`; never scaled
// up. A size without area (zero or negative width or height) has no aspect ratio and gives a
// zero size; negative bounds count as zero.
platform::Size sizeFittingWithin(platform::Size size, platform::Size bounds);

// Width and height multiplied by `factor`.
platform::Size scaleSize(platform::Size size, double factor);

// Opens the address with the desktop's preferred application; answers whether that could be
// started.
bool openURL(const platform::URL& url);
// The same for a text; false when the text is no address.
bool openURLString(std::string_view text);

// The bytes an unprivileged user may still write on the volume that holds `path`. On failure
// logs the reason and answers 0.
std::uint64_t availableSpaceInVolumeWithPath(const std::string& path);

// The store address that opens the review form: `url` with "action=write-review" added.
platform::URL writeReviewURL(const platform::URL& url);

} // namespace OV
