#pragma once

#include "model/PasteboardContentsItemTypeAndData.h"
#include "platform/base/Value.h"
#include "platform/desktop/RunningApplication.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Finds the applications behind a pasteboard content by its types. Some applications
// write the clipboard from background processes, so the application in front is not the
// source; many of them mark their writes with a type of their own, which this table maps
// to the applications' names.
//
//     ClippingSourceAppFinder finder;
//     std::map<std::string, std::optional<PasteboardContentsItemTypeAndData>> content;
//     content["com.teamviewer.TVClipboard"] = std::nullopt;          // type known, data not
//     if (auto apps = finder.sourceAppsOfTypesAndMaybeData(content)) ...
//
// A rule is a name, several names, or names that depend on the type's data: a data key
// "___empty___" matches empty or missing data, any other key data whose UTF-8 text contains
// it; the first matching key wins. The user default "AppSpecificClippingDataTypes" (a
// dictionary of type to rule) is merged over the built-in table when a finder is made; its
// data rules are tried in the order of their keys, and a rule of another kind is skipped.
// Formerly AppleClippingSourceAppFinder.
class ClippingSourceAppFinder {
public:
    static constexpr const char* emptyDataKey = "___empty___";

    struct Rule {
        // A string or an array of strings: the applications' names. Null for a data rule.
        platform::Value names;
        // For a data rule: data key and names (string or array), in the order tried.
        std::vector<std::pair<std::string, platform::Value>> byData;
    };

    ClippingSourceAppFinder();

    const std::map<std::string, Rule>& dataTypesToApps() const { return dataTypesToApps_; }
    // The built-in table with the user defaults merged over it.
    static std::map<std::string, Rule> appSpecificClippingDataTypes();

    // The running applications (Workspace::shared()) whose names contain a name the
    // content's types point to, in the workspace's order, once per matching name; nothing
    // when none. A type maps to its entry when the data is known, to nothing otherwise.
    std::optional<std::vector<platform::RunningApplication>> sourceAppsOfTypesAndMaybeData(
        const std::map<std::string, std::optional<PasteboardContentsItemTypeAndData>>& content)
        const;

private:
    std::map<std::string, Rule> dataTypesToApps_;
};
