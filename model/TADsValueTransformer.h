#pragma once

#include "model/PasteboardContentsItemTypeAndData.h"
#include "platform/store/BlobTransformer.h"

// The stored form of an item's typesAndData (a std::vector of entries, TADs): for each
// entry its raw type (PasteboardContentsItemTypeAndData::rawType(), so commands survive and
// foreign types stay commands-free) and its data, nil kept apart from empty.
//
//     .attribute("typesAndData", AttributeType::transformable,
//                AttributeOptions().transformedBy(std::make_shared<TADsValueTransformer>()))
//
// Decoding checks every length against the bytes there are, and answers null for anything
// that is not a whole, well-formed array.
class TADsValueTransformer : public platform::store::BlobTransformer {
public:
    platform::Data encode(const std::shared_ptr<const void>& object) const override;
    std::shared_ptr<const void> decode(const platform::Data& data) const override;
};
