/*
 * Reads the video editor's pasteboard data as plain values and pulls display names out of them.
 * createWithData parses the property list, takes the archive under "ffpasteboardobject" and
 * decodes it with KeyedUnarchiver. That decode is limited to the classes in editorClasses(), and
 * only a plain root dictionary is kept as root_. displayNames() reads that root twice: first the
 * clip sources under "userInfo", then the entries of "objects". recordDescription prints a record
 * using the same per-class key lists, in their listed order.
 */
#include "model/FCPXClippingUnarchiver.h"

#include "platform/text/KeyedUnarchiver.h"
#include "platform/text/PropertyList.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace {

using platform::KeyedUnarchiver;
using platform::Value;

// The editor's classes that are read, with their keys in the order the editor archives them.
const std::vector<KeyedUnarchiver::RecordClass>& editorClasses() {
    // A function-local static, so the table is built once on first use. Its key lists also fix
    // which keys recordDescription prints, and in what order.
    static const std::vector<KeyedUnarchiver::RecordClass> classes = {
        {"FFAnchoredCollection", {"clippedRange", "containedItems", "displayName", "videoProps"}},
        {"FFAnchoredMediaComponent", {"anchoredItems", "clippedRange", "displayName"}},
        {"FFAnchoredSequence", {"displayName", "primaryObject"}},
        {"FigTimeRangeAndObject", {"object"}},
    };
    return classes;
}

// A dictionary of the archive; records are dictionaries too, but stand for other classes.
bool isDictionary(const Value& value) {
    // Records are dictionaries that carry a class name, so testing isDictionary() alone would let
    // a record pass as a plain dictionary.
    return value.isDictionary() && !KeyedUnarchiver::recordClassName(value);
}

// A missing key, a non-dictionary container and a null value all give nullptr, so each caller
// needs a single test.
const Value* entry(const Value& dictionary, const std::string& key) {
    if (!dictionary.isDictionary()) return nullptr;
    const auto& entries = dictionary.asDictionary();
    const auto found = entries.find(key);
    return found == entries.end() || found->second.isNull() ? nullptr : &found->second;
}

const std::string* displayNameOf(const Value& record) {
    const Value* name = entry(record, "displayName");
    return name && name->isString() ? &name->asString() : nullptr;
}

// "/Titles/Lower Third.moti" gives "Lower Third".
std::string fileNameWithoutExtension(std::string_view path) {
    // Trailing slashes are stripped first because the stem of a path ending in '/' is empty.
    // "/Titles/Lower Third.moti/" still gives "Lower Third", and size > 1 keeps a lone "/".
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return std::filesystem::path(path).stem().string();
}

} // namespace

std::shared_ptr<FCPXClippingUnarchiver>
FCPXClippingUnarchiver::createWithData(const platform::Data& data) {
    if (data.empty()) return nullptr;
    const auto plist = platform::propertyListFromData(data);
    // The top level must be a plain dictionary; a record there is rejected like any other value.
    const Value* archive =
        plist && isDictionary(*plist) ? entry(*plist, "ffpasteboardobject") : nullptr;
    if (!archive || !archive->isData()) return nullptr;
    // Only the listed editor classes become records; every other archived object is decoded as a
    // dictionary.
    auto unarchiver = KeyedUnarchiver::createWithData(archive->asData(), editorClasses());
    if (!unarchiver) return nullptr;
    const Value root = unarchiver->decodeObjectForKey("root");
    if (!isDictionary(root)) return nullptr;
    return std::shared_ptr<FCPXClippingUnarchiver>(new FCPXClippingUnarchiver(root));
}

// Names from userInfo come before names from objects, and duplicates between the two are kept.
std::vector<std::string> FCPXClippingUnarchiver::displayNames() const {
    std::vector<std::string> names;
    addDisplayNamesFromUserInfo(names);
    addDisplayNamesFromObjects(names);
    return names;
}

void FCPXClippingUnarchiver::addDisplayNamesFromUserInfo(std::vector<std::string>& names) const {
    const Value* userInfo = entry(root_, "userInfo");
    if (!userInfo || !isDictionary(*userInfo)) return;
    const Value* pasteboardInfo = entry(*userInfo, "copiedItemsPasteboardInfo");
    if (!pasteboardInfo || !isDictionary(*pasteboardInfo)) return;
    const Value* sources = entry(*pasteboardInfo, "nonAudioComponentSources");
    if (!sources || !sources->isArray()) return;
    // Only the two anchored classes count, and a source without a string displayName adds nothing.
    for (const Value& source : sources->asArray())
        if (KeyedUnarchiver::isRecordOfClass(source, "FFAnchoredCollection") ||
            KeyedUnarchiver::isRecordOfClass(source, "FFAnchoredMediaComponent"))
            if (const std::string* name = displayNameOf(source)) names.push_back(*name);
}

void FCPXClippingUnarchiver::addDisplayNamesFromObjects(std::vector<std::string>& names) const {
    const Value* objects = entry(root_, "objects");
    if (!objects || !objects->isArray()) return;
    for (const Value& object : objects->asArray()) {
        // A FigTimeRangeAndObject whose "object" is a named FFAnchoredSequence adds that name and
        // moves on. Being a record, it otherwise fails isDictionary below and is skipped.
        if (KeyedUnarchiver::isRecordOfClass(object, "FigTimeRangeAndObject")) {
            const Value* sequence = entry(object, "object");
            if (sequence && KeyedUnarchiver::isRecordOfClass(*sequence, "FFAnchoredSequence"))
                if (const std::string* name = displayNameOf(*sequence)) {
                    names.push_back(*name);
                    continue;
                }
        }
        if (!isDictionary(object)) continue;
        // A title is preferred over a generator, and only the first array element is read as a
        // path.
        const Value* effect = entry(object, "effect.video.title");
        if (!effect) effect = entry(object, "effect.video.generator");
        if (effect && effect->isArray() && !effect->asArray().empty() &&
            effect->asArray().front().isString())
            names.push_back(fileNameWithoutExtension(effect->asArray().front().asString()));
    }
}

std::string FCPXClippingUnarchiver::recordDescription(const Value& record) {
    const std::string* className = KeyedUnarchiver::recordClassName(record);
    // Values that are not records fall back to their own description.
    if (!className) return record.description();
    const auto& classes = editorClasses();
    const auto recordClass = std::find_if(classes.begin(), classes.end(),
                                          [&](const auto& c) { return c.name == *className; });
    char address[32];
    // The address of the record's dictionary storage tells apart two records with equal contents.
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(&record.asDictionary()));
    std::string description = "<" + *className + "(" + address + ")\n";
    // A class name missing from editorClasses() prints only the header line and ">".
    if (recordClass != classes.end())
        for (const std::string& key : recordClass->keys) {
            const Value* value = entry(record, key);
            // A missing key prints "(null)", and strings print without the quoting that
            // description() would add.
            const std::string text = !value              ? "(null)"
                                     : value->isString() ? value->asString()
                                                         : value->description();
            description += key + ":" + text + "\n";
        }
    return description + ">";
}
