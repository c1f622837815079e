#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// A hash for the short names the format readers look up at every tag or control word (RTF
// control words, HTML tag names): FNV-1a, faster than the general string hash on a few bytes.
struct ShortNameHash {
    std::size_t operator()(std::string_view name) const {
        std::size_t hash = 14695981039346656037u;
        for (const char c : name)
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
        return hash;
    }
};

} // namespace platform
