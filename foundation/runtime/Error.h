#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace OV {

// The one failure type of namespace OV. Operations throw it by value with a complete
// message ("Can't <action> '<subject>': <cause>"); layers that add context either change
// the message of the caught object and rethrow it, or hand on a prefixed clone.
//
// Building an error with a message reports it to the logger's error trace, so a trace of
// every failure can be switched on ("LogError") without touching the throwers.
class Error : public std::exception {
public:
    // The constructor every thrower uses; reports the error to the trace.
    Error(std::string message, std::int64_t code);
    // Empty message; the trace reads "(no message)".
    explicit Error(std::int64_t code);
    // Empty message, code 0, no trace: the base of subclasses that word their own text.
    Error() = default;

    Error(const Error&) = default;
    Error& operator=(const Error&) = default;
    ~Error() override = default;

    // A copy of the same dynamic type. The base's copy is built with the (message, code)
    // constructor, so it is traced once more.
    virtual std::unique_ptr<Error> clone() const;

    // A clone whose message is `prefix` followed by the source's message; the source is
    // left as it was.
    static std::unique_ptr<Error> cloneWithPrefix(const Error& error, const std::string& prefix);

    const std::string& message() const { return message_; }
    void setMessage(std::string message) { message_ = std::move(message); }
    std::int64_t code() const { return code_; }

    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
    std::int64_t code_ = 0;
};

// Thrown by the clipping-record reader for a record written in a newer format than this
// program reads. Its message is empty: callers word the text from the two numbers.
class NewClippingFormatError : public Error {
public:
    NewClippingFormatError(std::uint32_t found, std::uint32_t supported)
        : found_(found), supported_(supported) {}

    std::unique_ptr<Error> clone() const override;

    std::uint32_t found() const { return found_; }
    std::uint32_t supported() const { return supported_; }

private:
    std::uint32_t found_;
    std::uint32_t supported_;
};

} // namespace OV
