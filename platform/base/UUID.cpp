#include "platform/base/UUID.h"

#include "platform/base/ASCII.h"
#include "platform/base/SystemLog.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/random.h>

namespace platform {

namespace {

constexpr std::array<std::size_t, 4> hyphenPositions = {8, 13, 18, 23};

bool isHyphenPosition(std::size_t i) {
    for (std::size_t p : hyphenPositions)
        if (p == i) return true;
    return false;
}

// Fills the buffer from getrandom(2). Names made from a predictable source could collide
// across machines, so a kernel that refuses to give random bytes stops the program rather
// than producing a weak UUID.
void fillRandom(std::uint8_t* buffer, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        ssize_t got = getrandom(buffer + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            systemLogFormat("getrandom failed: %s", std::strerror(errno));
            std::abort();
        }
        filled += static_cast<std::size_t>(got);
    }
}

} // namespace

std::string newUUIDString() {
    std::array<std::uint8_t, 16> bytes;
    fillRandom(bytes.data(), bytes.size());
    bytes[6] = (bytes[6] & 0x0F) | 0x40; // version 4
    bytes[8] = (bytes[8] & 0x3F) | 0x80; // RFC 4122 variant

    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::uint8_t byte : bytes) {
        if (isHyphenPosition(text.size())) text += '-';
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

bool isUUIDString(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (isHyphenPosition(i)) {
            if (c != '-') return false;
        } else if (!isAsciiHexDigit(c)) {
            return false;
        }
    }
    return true;
}

} // namespace platform
