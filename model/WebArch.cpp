/*
 * Parses the data once, at creation, keeping its top dictionary if it has one. mainResource looks
 * up the resource in that dictionary on each call.
 */
#include "model/WebArch.h"

#include "platform/text/PropertyList.h"

std::shared_ptr<WebArch> WebArch::create(const platform::Data& data) {
    std::optional<platform::Value::Dictionary> dict;
    if (const auto plist = platform::propertyListFromData(data); plist && plist->isDictionary())
        dict = plist->asDictionary();
    // Unreadable data still gives an archive, with no dictionary.
    return std::shared_ptr<WebArch>(new WebArch(std::move(dict)));
}

std::shared_ptr<WebRes> WebArch::mainResource() const {
    if (!dict_) return nullptr;
    const auto found = dict_->find("WebMainResource");
    if (found == dict_->end() || !found->second.isDictionary()) return nullptr;
    return WebRes::create(found->second.asDictionary());
}
