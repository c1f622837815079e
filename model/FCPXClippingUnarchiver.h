// Not used by the program yet: the naming and reading of clippings of a video editor.
#pragma once

#include "platform/base/Data.h"
#include "platform/base/Value.h"

#include <memory>
#include <string>
#include <vector>

// Reads the clip data that the video editor Final Cut Pro puts on the pasteboard (type
// "com.apple.flexo.proFFPasteboardUTI") for the display names of the clips it holds, which
// name a clipping of such data.
//
//     if (auto unarchiver = FCPXClippingUnarchiver::createWithData(data))
//         for (const std::string& name : unarchiver->displayNames()) ...
//
// The data is a property list whose "ffpasteboardobject" holds a keyed archive. The archive
// comes from whichever program put it on the clipboard, so it is read into plain values
// (platform::KeyedUnarchiver): the four editor classes whose names are wanted become records
// of their keys, every other object a dictionary, and no class the archive names is ever
// made.
class FCPXClippingUnarchiver {
public:
    // Null when the data is empty, is no property list with a dictionary at its top, has no
    // data under "ffpasteboardobject", or its archive has no dictionary under "root".
    static std::shared_ptr<FCPXClippingUnarchiver> createWithData(const platform::Data& data);

    // The archive's root dictionary, decoded.
    const platform::Value::Dictionary& root() const { return root_.asDictionary(); }

    // The names of the copied clips and sequences, then the file names (without extension)
    // of the titles and generators copied.
    std::vector<std::string> displayNames() const;

    // A record of one of the editor classes the way a debugger wants it:
    // "<FFAnchoredSequence(0x...)\ndisplayName:...\nprimaryObject:...\n>".
    static std::string recordDescription(const platform::Value& record);

private:
    explicit FCPXClippingUnarchiver(platform::Value root) : root_(std::move(root)) {}

    void addDisplayNamesFromUserInfo(std::vector<std::string>& names) const;
    void addDisplayNamesFromObjects(std::vector<std::string>& names) const;

    platform::Value root_; // a dictionary
};
