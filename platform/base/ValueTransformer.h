#pragma once

#include "platform/base/Value.h"

#include <functional>
#include <memory>

namespace platform {

// Converts values on their way through a binding: the forward direction from the followed
// property to the one that receives it, the reverse direction back, for bindings that go
// both ways.
//
//     auto negate = platform::ValueTransformer::create(
//         [](const platform::Value& v) { return platform::Value(!v.asBool()); });
//     negate->transformedValue(true);          // false
//     negate->reverseTransformedValue(false);  // true: without a reverse function the
//                                              // forward one serves both ways
//
// A transformer holds no state between calls and may be shared by any number of bindings.
class ValueTransformer {
public:
    using Function = std::function<Value(const Value&)>;

    // `forward` is required; `reverse` may be empty for a transformer that is its own
    // inverse (a negation).
    static std::shared_ptr<const ValueTransformer> create(Function forward, Function reverse = {});

    Value transformedValue(const Value& value) const { return forward_(value); }
    Value reverseTransformedValue(const Value& value) const {
        return reverse_ ? reverse_(value) : forward_(value);
    }

private:
    ValueTransformer(Function forward, Function reverse);

    Function forward_;
    Function reverse_;
};

} // namespace platform
