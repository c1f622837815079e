/*
 * Checks that OV::FlatBuffer takes over the finished block of a flatbuffers builder. The tracking
 * allocator records every block it hands out, so the test sees that exactly one block outlives the
 * builder and that destroying the record frees it once.
 */
#include "foundation/data/FlatBuffer.h"

#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

// Keeps the blocks it handed out, so a block freed twice or never is caught.
class TrackingAllocator : public flatbuffers::Allocator {
public:
    std::uint8_t* allocate(std::size_t size) override {
        auto* block = new std::uint8_t[size];
        live.insert(block);
        return block;
    }
    void deallocate(std::uint8_t* block, std::size_t) override {
        // erase returns how many entries matched, so 0 means the block was never handed out or was
        // already freed.
        EXPECT_EQ(live.erase(block), 1u) << "freed a block that was not live";
        delete[] block;
    }

    std::multiset<std::uint8_t*> live;
};

TEST(FlatBuffer, OwnsExactlyTheFinishedRecordAndFreesItOnce) {
    TrackingAllocator allocator;
    std::vector<std::uint8_t> finished;
    {
        std::unique_ptr<OV::Bytes> record;
        {
            // A first block of 16 bytes is too small for the string, so the builder grows and
            // frees that block through the allocator before finishing.
            flatbuffers::FlatBufferBuilder builder(16, &allocator);
            builder.Finish(builder.CreateString("a clipping that outgrows the first block"));
            // The finished bytes are copied before Release, which takes them from the builder.
            finished.assign(builder.GetBufferPointer(),
                            builder.GetBufferPointer() + builder.GetSize());

            flatbuffers::DetachedBuffer detached = builder.Release();
            record = std::make_unique<OV::FlatBuffer>(std::move(detached));
            // The detached buffer was moved from and must hold nothing, or it would free the block
            // a second time.
            EXPECT_EQ(detached.data(), nullptr);
            EXPECT_EQ(detached.size(), 0u);
        }
        // Only the block now owned by the record may still be live.
        ASSERT_EQ(allocator.live.size(), 1u);
        ASSERT_EQ(record->length(), finished.size());
        EXPECT_EQ(std::vector<std::uint8_t>(record->bytes(), record->bytes() + record->length()),
                  finished);
        EXPECT_EQ(flatbuffers::GetRoot<flatbuffers::String>(record->bytes())->str(),
                  "a clipping that outgrows the first block");
    }
    EXPECT_TRUE(allocator.live.empty());
}

} // namespace
