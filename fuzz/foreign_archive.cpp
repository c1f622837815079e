// Feeds arbitrary bytes to the readers of other programs' archives: as a property list, as
// a keyed archive, as Final Cut Pro clip data (as it comes, and wrapped in a property list
// the way the editor wraps its archive, so that mutations reach the archive reader) and as
// a web archive. Whatever the bytes, the readers answer with values or nothing.

#include "model/FCPXClippingUnarchiver.h"
#include "model/WebArch.h"
#include "platform/text/KeyedUnarchiver.h"
#include "platform/text/PropertyList.h"

#include <cstdint>
#include <cstdlib>
#include <plist/plist.h>

namespace {

platform::Data asClipData(const std::uint8_t* bytes, std::size_t size) {
    plist_t dictionary = plist_new_dict();
    plist_dict_set_item(dictionary, "ffpasteboardobject",
                        plist_new_data(reinterpret_cast<const char*>(bytes), size));
    char* wrapped = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(dictionary, &wrapped, &length);
    platform::Data data(wrapped, length);
    plist_to_bin_free(wrapped);
    plist_free(dictionary);
    return data;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const platform::Data data(bytes, size);
    if (const auto plist = platform::propertyListFromData(data))
        (void)plist->description(); // walks every value read

    if (auto unarchiver =
            platform::KeyedUnarchiver::createWithData(data, {{"Record", {"name", "next"}}}))
        (void)unarchiver->decodeObjectForKey("root");

    for (const platform::Data& clip : {data, asClipData(bytes, size)})
        if (const auto unarchiver = FCPXClippingUnarchiver::createWithData(clip))
            (void)unarchiver->displayNames();

    if (const auto resource = WebArch::create(data)->mainResource()) (void)resource->url();
    return 0;
}
