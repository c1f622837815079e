#pragma once

#include "platform/base/Data.h"
#include "platform/base/URL.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace OV {

// Query-item arithmetic on addresses, for building and reading "?name=value&..." queries
// without touching percent-encoding by hand, plus the stored form of file addresses.
//
//     URL review = URLWithAddedQueryItemName(storeURL, "action", "write-review");
//     if (auto item = queryItemNamed(url, "id")) use(item->value);

// The items of the address's query, in order (none when it has no query).
std::vector<platform::URLQueryItem> queryItems(const platform::URL& url);

// The address with `items` appended after the query items it already has. An empty list
// gives back the address unchanged.
platform::URL URLWithAddedQueryItems(const platform::URL& url,
                                     const std::vector<platform::URLQueryItem>& items);

// The same for one item.
platform::URL URLWithAddedQueryItemName(const platform::URL& url, const std::string& name,
                                        std::optional<std::string> value);

// The first query item called exactly `name`, or nothing.
std::optional<platform::URLQueryItem> queryItemNamed(const platform::URL& url,
                                                     std::string_view name);

// The absolute string as UTF-8 bytes: the form in which file addresses are stored among a
// clipping's types and data.
platform::Data absoluteStringUTF8Data(const platform::URL& url);

} // namespace OV
