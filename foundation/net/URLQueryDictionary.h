// Not used by the program yet: code that reads the query of an address, such as a handler of the
// program's own URLs.
#pragma once

#include "platform/base/URL.h"

#include <map>
#include <string>

namespace OV {

// The query of a URL as a dictionary from item name to value, decoded: "" for an item
// without a value ("?flag"), and the last value for a name that comes more than once. Empty
// when the URL has no query.
std::map<std::string, std::string> queryAsDictionary(const platform::URL& url);

} // namespace OV
