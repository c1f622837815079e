/*
 * Holds one resource dictionary. url looks up and parses the text on each call, with no caching.
 */
#include "model/WebRes.h"

std::shared_ptr<WebRes> WebRes::create(platform::Value::Dictionary dict) {
    return std::shared_ptr<WebRes>(new WebRes(std::move(dict)));
}

std::optional<platform::URL> WebRes::url() const {
    const auto found = dict_.find("WebResourceURL");
    if (found == dict_.end() || !found->second.isString()) return std::nullopt;
    return platform::URL::parse(found->second.asString());
}
