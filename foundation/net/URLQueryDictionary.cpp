/*
 * Folds query items into a map: a repeated name keeps its last value, and an item without a value
 * maps to "".
 */
#include "foundation/net/URLQueryDictionary.h"

namespace OV {

std::map<std::string, std::string> queryAsDictionary(const platform::URL& url) {
    std::map<std::string, std::string> dictionary;
    for (platform::URLQueryItem& item : url.queryItems())
        dictionary[std::move(item.name)] = item.value.value_or("");
    return dictionary;
}

} // namespace OV
