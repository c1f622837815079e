#include "ModelTestSupport.h"
#include "platform/base/ErrorInfo.h"

#include <filesystem>

using platform::Data;
using platform::URL;

namespace {

// A save that fails after its folder was made (here: a name longer than the file system
// allows) leaves nothing behind in the cache.
TEST_F(ModelTest, AFailedSaveOfCachedDataLeavesNoEmptyFolder) {
    auto cache = DiskCache::create(URL::fileURL(folder / "Asset", true), "local");
    platform::ErrorInfo error;
    EXPECT_FALSE(cache->saveData(Data::fromString("bytes"), std::string(300, 'n'), &error));
    EXPECT_EQ(error.code, ENAMETOOLONG) << error.logText();
    std::error_code code;
    EXPECT_TRUE(std::filesystem::is_empty(folder / "Asset", code)) << code.message();
}

} // namespace
