#pragma once

#include "platform/store/BlobTransformer.h"

// The stored form of the icons of source applications and lists: a platform::Image kept
// as PNG bytes (lossless, and the same pixels always give the same bytes). Bytes that do
// not decode to an image read as no icon.
class ImageValueTransformer : public platform::store::BlobTransformer {
public:
    platform::Data encode(const std::shared_ptr<const void>& object) const override;
    std::shared_ptr<const void> decode(const platform::Data& data) const override;
};
