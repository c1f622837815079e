#pragma once

#include "platform/base/Value.h"
#include "platform/store/BlobTransformer.h"

#include <memory>
#include <string>

namespace platform::store {

// The kinds of attribute values, with the platform::Value a ManagedObject reads for each
// (it keeps them compactly in a ValueBlock) and the SQLite column it lives in:
//   integer          int64 Value                         INTEGER
//   unsignedInteger  int64 Value holding the same 64 bits (read it with
//                    ManagedObject::unsignedInteger())   INTEGER
//   boolean          bool Value                          INTEGER 0/1
//   real             double Value                        REAL
//   string           string Value (UTF-8)                TEXT
//   date             Date Value                          REAL, seconds since 1970
//   binary           Data Value                          BLOB
//   transformable    Data Value of the encoded form; the decoded object is reached
//                    through the attribute's BlobTransformer   BLOB
// Predicates compare unsigned attributes by their bit pattern: equality and `&` are exact,
// but an ordering (<, >) sees values of 2^63 and above as negative.
enum class AttributeType {
    integer,
    unsignedInteger,
    boolean,
    real,
    string,
    date,
    binary,
    transformable
};

// How an attribute behaves beyond its kind, set by chaining:
//     AttributeOptions().required().defaultValue(0).indexed()
struct AttributeOptions {
    // A required attribute must hold a value when its object is saved.
    AttributeOptions& required() {
        optional = false;
        return *this;
    }
    // The value a newly inserted object starts with (null: none).
    AttributeOptions& defaultValue(Value value) {
        initialValue = std::move(value);
        return *this;
    }
    // Adds an index on the column, for attributes that fetches search by.
    AttributeOptions& indexed() {
        isIndexed = true;
        return *this;
    }
    // Required for transformable attributes, unused otherwise.
    AttributeOptions& transformedBy(std::shared_ptr<const BlobTransformer> blobTransformer) {
        transformer = std::move(blobTransformer);
        return *this;
    }

    bool optional = true;
    Value initialValue;
    bool isIndexed = false;
    std::shared_ptr<const BlobTransformer> transformer;
};

// One attribute of an Entity, as declared; `slot` is its place in an object's values.
struct Attribute {
    std::string name;
    AttributeType type;
    AttributeOptions options;
    int slot = -1;

    // Whether the kind holds numbers (integer, unsigned, boolean, real, date): they compare
    // with one another by numeric value.
    bool isNumeric() const;
};

} // namespace platform::store
