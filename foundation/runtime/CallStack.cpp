#include "foundation/runtime/CallStack.h"

#include <boost/stacktrace.hpp>

namespace OV {

std::string callStackSymbols(std::size_t skip) {
    // One more frame for this function itself.
    return boost::stacktrace::to_string(boost::stacktrace::stacktrace(skip + 1, 128));
}

} // namespace OV
