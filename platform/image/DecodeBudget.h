#pragma once

#include <cstdint>

namespace platform {

// The memory the pictures being decoded at once may hold together. A decoding takes its
// share (the bytes its pixels stand for) before it allocates, and waits while the others
// hold too much of the budget for it; one larger than the whole budget waits until nobody
// holds any. A loop's thread (the main thread's above all) never waits: it takes its share
// at once. Shares of less than `smallShare` neither wait nor count.
//
// After a large share is given back, the memory the C library kept of it (freed blocks in
// the heaps of the threads that decoded) is returned to the system, so that a run of large
// pictures leaves the program about as large as it was; on a loop's thread a worker does
// that, never the loop itself.
class DecodeShare {
public:
    static constexpr std::uint64_t budget = 160ULL * 1000 * 1000;
    static constexpr std::uint64_t smallShare = 4ULL * 1024 * 1024;

    explicit DecodeShare(std::uint64_t bytes);
    ~DecodeShare();
    DecodeShare(const DecodeShare&) = delete;
    DecodeShare& operator=(const DecodeShare&) = delete;

    // The bytes held by the decodings under way.
    static std::uint64_t held();

private:
    std::uint64_t bytes_;
};

} // namespace platform
