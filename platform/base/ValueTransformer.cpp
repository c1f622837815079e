/*
 * Builds transformers only through create(), which hands out one shared, const instance holding
 * the forward function and the optional reverse one.
 */
#include "platform/base/ValueTransformer.h"

#include <utility>

namespace platform {

std::shared_ptr<const ValueTransformer> ValueTransformer::create(Function forward,
                                                                 Function reverse) {
    // Plain new, because make_shared cannot reach the private constructor.
    return std::shared_ptr<const ValueTransformer>(
        new ValueTransformer(std::move(forward), std::move(reverse)));
}

ValueTransformer::ValueTransformer(Function forward, Function reverse)
    : forward_(std::move(forward)), reverse_(std::move(reverse)) {}

} // namespace platform
