/*
 * Decides which running applications put given pasteboard types on the pasteboard, going by a
 * table from type identifier to rule. The table is built once, in the constructor, from fixed
 * entries that the "AppSpecificClippingDataTypes" user default can override type by type. A rule
 * either names applications outright or lists substrings to look for in the item's data, with
 * emptyDataKey standing for data that is absent or empty. A lookup gathers names from every rule
 * whose type is present, then keeps the running applications whose localized name contains any of
 * them.
 */
#include "model/ClippingSourceAppFinder.h"

#include "foundation/runtime/Log.h"
#include "platform/base/UserDefaults.h"
#include "platform/desktop/Workspace.h"

namespace {

using Rule = ClippingSourceAppFinder::Rule;
using platform::Value;

// A names rule has an empty byData list, which is how sourceAppsOfTypesAndMaybeData tells it apart
// from a data rule.
Rule names(Value names) {
    return {std::move(names), {}};
}

// Its names stay nil; a data rule's names come from the values paired with its keys.
Rule byData(std::vector<std::pair<std::string, Value>> byData) {
    return {Value(), std::move(byData)};
}

// Adds the name, or the names of an array, to `names`.
void addToArray(std::vector<std::string>& names, const Value& value) {
    // Only strings count: a non-string element of an array is skipped silently, while a value that
    // is neither string nor array is logged and adds nothing.
    if (value.isString()) {
        names.push_back(value.asString());
    } else if (value.isArray()) {
        for (const auto& name : value.asArray())
            if (name.isString()) names.push_back(name.asString());
    } else {
        OV::logMessage("WARNING: %s: Invalid input: %s", __PRETTY_FUNCTION__,
                       value.description().c_str());
    }
}

// A rule as the user defaults give it; nothing for a value that is no rule.
std::optional<Rule> ruleOfValue(const Value& value) {
    // A dictionary's entries are kept in the order the dictionary iterates them, and that order
    // decides which key wins, since a lookup stops at the first key that matches. An empty
    // dictionary gives an empty byData, so the rule is then taken as a names rule with nil names,
    // which addToArray logs.
    if (value.isString() || value.isArray()) return names(value);
    if (!value.isDictionary()) return std::nullopt;
    std::vector<std::pair<std::string, Value>> keys(value.asDictionary().begin(),
                                                    value.asDictionary().end());
    return byData(std::move(keys));
}

} // namespace

ClippingSourceAppFinder::ClippingSourceAppFinder()
    : dataTypesToApps_(appSpecificClippingDataTypes()) {}

// An override replaces the whole rule for its type, and it may add types the fixed table lacks; an
// override that is no rule is logged, and the fixed entry for that type stays.
std::map<std::string, Rule> ClippingSourceAppFinder::appSpecificClippingDataTypes() {
    std::map<std::string, Rule> table = {
        {"com.teamviewer.TVClipboard", names("TeamViewer")},
        // The older transient marker of the nspasteboard.org convention.
        {"de.petermaurer.TransientPasteboardType", byData({{emptyDataKey, "TextExpander"}})},
        {"org.nspasteboard.TransientType",
         byData(
             {{emptyDataKey, Value::Array{"TextExpander", "Alfred", "Enpass", "Rocket Typist"}}})},
        {"org.nspasteboard.ConcealedType", names("Enpass")},
        {"com.runningwithcrayons.alfred.clipping", names("Alfred")},
        {"com.trolltech.anymime.text--plain", names("Enpass")},
        {"com.agilebits.onepassword", names(Value::Array{"1Password", "pwSafe"})},
        {"com.typeit4me.clipping", byData({{emptyDataKey, "TypeIt4Me"}})},
        {"dyn.ah62d4rv4gu8za2pxsvw0e55bsmwca35fr3w1e2pyr73ca7d3sbwu",
         byData({{"Typinator", "Typinator"}, {"PopChar", "PopChar"}})},
        {"com.quorventix.tovrelle", names("Tovrelle")},
        {"com.tazmir.clipping", names("Tazmir")},
        {"com.tazmir-free.clipping", names("Tazmir Free")},
    };
    if (const auto overrides =
            platform::UserDefaults::standard().dictionaryForKey("AppSpecificClippingDataTypes"))
        for (const auto& [type, value] : *overrides) {
            if (auto rule = ruleOfValue(value))
                table[type] = std::move(*rule);
            else
                OV::logMessage("WARNING: %s: Invalid input: %s", __PRETTY_FUNCTION__,
                               value.description().c_str());
        }
    return table;
}

std::optional<std::vector<platform::RunningApplication>>
ClippingSourceAppFinder::sourceAppsOfTypesAndMaybeData(
    const std::map<std::string, std::optional<PasteboardContentsItemTypeAndData>>& content) const {
    std::vector<std::string> appNames;
    // The rules are visited in the map's key order, and each is looked up among the pasteboard's
    // types.
    for (const auto& [type, rule] : dataTypesToApps_) {
        const auto entry = content.find(type);
        if (entry == content.end()) continue;
        if (rule.byData.empty()) {
            addToArray(appNames, rule.names);
            continue;
        }
        // Data rules need the data.
        if (!entry->second) continue;
        const std::optional<platform::Data>& data = entry->second->rawData();
        // The data counts as empty both when there is none and when it has zero bytes; only then
        // can emptyDataKey match. A key that is not emptyDataKey is searched for as a substring,
        // and only when the data gives text.
        const bool empty = !data || data->empty();
        const std::optional<std::string> text = stringFromUTF8Data(data);
        for (const auto& [key, value] : rule.byData) {
            // Only the first matching key adds its names, even when later keys would match as
            // well.
            if ((empty && key == emptyDataKey) || (text && text->find(key) != std::string::npos)) {
                addToArray(appNames, value);
                break;
            }
        }
    }
    // With no names gathered, the running applications are never asked for.
    if (appNames.empty()) return std::nullopt;
    std::vector<platform::RunningApplication> found;
    // Names match as substrings of the localized name, so an application is added once for each
    // gathered name it contains: with "Tazmir" and "Tazmir Free" both gathered, an application
    // named "Tazmir Free" is added twice.
    for (const auto& application : platform::Workspace::shared()->runningApplications())
        for (const auto& name : appNames)
            if (application.localizedName.find(name) != std::string::npos)
                found.push_back(application);
    // An answer, when there is one, is never empty.
    if (found.empty()) return std::nullopt;
    return found;
}
