/*
 * Each Error logs its message and code when constructed. clone goes through the two-argument
 * constructor, so every copy logs again. cloneWithPrefix changes the message after cloning, so its
 * log line shows the text without the prefix.
 */
#include "foundation/runtime/Error.h"

#include "foundation/runtime/Log.h"

namespace OV {

Error::Error(std::string message, std::int64_t code) : message_(std::move(message)), code_(code) {
    logErrorWithCode(message_, code_);
}

Error::Error(std::int64_t code) : code_(code) {
    logErrorWithCode("(no message)", code_);
}

std::unique_ptr<Error> Error::clone() const {
    return std::make_unique<Error>(message_, code_);
}

std::unique_ptr<Error> Error::cloneWithPrefix(const Error& error, const std::string& prefix) {
    auto copy = error.clone();
    copy->setMessage(prefix + copy->message());
    return copy;
}

std::unique_ptr<Error> NewClippingFormatError::clone() const {
    return std::make_unique<NewClippingFormatError>(*this);
}

} // namespace OV
