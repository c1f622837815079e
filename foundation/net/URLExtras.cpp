/*
 * Helpers over platform::URL query items: the readers take the URL's items in order, and the
 * adders append new items to a copy of them and rebuild the URL with withQueryItems, with the
 * one-item form going through the list form.
 */
#include "foundation/net/URLExtras.h"

#include <algorithm>

using platform::URL;
using platform::URLQueryItem;

namespace OV {

std::vector<URLQueryItem> queryItems(const URL& url) {
    return url.queryItems();
}

URL URLWithAddedQueryItems(const URL& url, const std::vector<URLQueryItem>& items) {
    if (items.empty()) return url;
    std::vector<URLQueryItem> all = url.queryItems();
    all.insert(all.end(), items.begin(), items.end());
    return url.withQueryItems(all);
}

URL URLWithAddedQueryItemName(const URL& url, const std::string& name,
                              std::optional<std::string> value) {
    return URLWithAddedQueryItems(url, {URLQueryItem{name, std::move(value)}});
}

std::optional<URLQueryItem> queryItemNamed(const URL& url, std::string_view name) {
    std::vector<URLQueryItem> items = url.queryItems();
    // A linear scan, so with a repeated name the first item wins, unlike queryAsDictionary, which
    // keeps the last.
    auto found = std::find_if(items.begin(), items.end(),
                              [name](const URLQueryItem& item) { return item.name == name; });
    if (found == items.end()) return std::nullopt;
    return *found;
}

platform::Data absoluteStringUTF8Data(const URL& url) {
    return platform::Data::fromString(url.absoluteString());
}

} // namespace OV
