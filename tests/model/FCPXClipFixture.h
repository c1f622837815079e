#pragma once

// Video-editor clip data built at test time.

#include "tests/platform/text/PropertyListFixtures.h"

#include <string>
#include <vector>

namespace fixtures {

// Clip data as the editor puts it on the pasteboard: the archive inside a property list.
inline platform::Data clipData(const fixtures::KeyedArchiveBuilder& archive, std::size_t root) {
    return fixtures::binaryPropertyList(
        platform::Value::Dictionary{{"ffpasteboardobject", archive.data("root", root)}});
}

// An archive whose root dictionary has "userInfo" and "objects" as given.
struct ClipArchive {
    fixtures::KeyedArchiveBuilder archive;

    std::size_t named(const std::string& className, const std::string& name) {
        return archive.addInstanceReferring(className, {{"displayName", archive.add(name)}});
    }
    std::size_t effect(const std::string& key, const std::string& path) {
        return archive.addDictionary(
            {{archive.add(key), archive.addArray({archive.add(path), archive.add("extra")})}},
            "NSMutableDictionary");
    }
    std::size_t root(const std::vector<std::size_t>& sources,
                     const std::vector<std::size_t>& objects) {
        const auto info = archive.addDictionary(
            {{archive.add("nonAudioComponentSources"), archive.addArray(sources)}});
        const auto userInfo =
            archive.addDictionary({{archive.add("copiedItemsPasteboardInfo"), info}});
        return archive.addDictionary({{archive.add("userInfo"), userInfo},
                                      {archive.add("objects"), archive.addArray(objects)}});
    }
    platform::Data data(std::size_t root) const { return clipData(archive, root); }
};

} // namespace fixtures
