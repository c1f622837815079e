#pragma once

#include "platform/base/KeyValueObject.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A small object with observable key paths for the observer and binder tests; `writes`
// counts the writes that reached each property (every write notifies, equal or not).
class ObservedModel : public platform::KeyValueObject {
public:
    ObservedModel() {
        exposeProperty("flag", flag);
        exposeProperty("count", count);
        exposeProperty("name", name);
        exposeProperty("value", value);
        for (const char* keyPath : {"flag", "count", "name", "value"}) {
            tokens_.push_back(addObserverForKeyPath(keyPath,
                                                    platform::KeyValueObservingOptions::none,
                                                    [this, keyPath](auto&) { writes[keyPath]++; }));
        }
    }

    platform::Observable<bool> flag;
    platform::Observable<std::int64_t> count;
    platform::Observable<std::string> name;
    platform::Observable<platform::Value> value;
    std::map<std::string, int> writes;

private:
    std::vector<platform::ObserverToken> tokens_;
};
