/*
 * Tests OV::ByteBuffer: it copies the bytes it is given, allocates an unfilled buffer when given
 * none, reports a failed allocation as an OV::Error with code 0, and aborts on a zero length.
 */
#include "foundation/data/ByteBuffer.h"

#include "foundation/runtime/Error.h"

#include <cstring>
#include <gtest/gtest.h>
#include <limits>

TEST(ByteBufferTest, CopiesTheBytesItIsGivenAndOutlivesThem) {
    std::string source = "change data";
    const OV::ByteBuffer buffer(source.data(), source.size());
    // Overwriting the source after construction shows the buffer kept its own copy.
    source.assign(source.size(), '?');
    ASSERT_EQ(buffer.length(), 11u);
    EXPECT_EQ(std::memcmp(buffer.bytes(), "change data", 11), 0);
}

TEST(ByteBufferTest, WithoutBytesItHoldsTheLengthForTheCallerToFill) {
    OV::ByteBuffer buffer(nullptr, 16);
    EXPECT_EQ(buffer.length(), 16u);
    std::memset(buffer.mutableBytes(), 7, 16);
    EXPECT_EQ(buffer.bytes()[15], 7);
}

TEST(ByteBufferTest, AnAllocationThatFailsThrowsWithTheLength) {
    // The largest size_t can't be allocated, so construction has to throw rather than return.
    const std::size_t huge = std::numeric_limits<std::size_t>::max();
    try {
        OV::ByteBuffer buffer(nullptr, huge);
        FAIL() << "allocated " << huge << " bytes";
    } catch (const OV::Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Can't create new ByteBuffer with " + std::to_string(huge) + " bytes");
        EXPECT_EQ(error.code(), 0);
    }
}

// A suite name ending in DeathTest makes gtest run it ahead of the other suites.
TEST(ByteBufferDeathTest, AZeroLengthIsACallersError) {
    EXPECT_DEATH(OV::ByteBuffer(nullptr, 0), "No zero-length ByteBuffer allowed");
}
