#pragma once

#include "platform/base/Data.h"
#include "platform/cloud/CloudError.h"
#include "platform/cloud/Record.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

// How records become rows and back, the same for every backend (internal to platform/cloud).

namespace platform::cloud {

// The key a record name is stored under: the name itself when it has at most
// CloudDatabase::maxPlainNameBytes bytes and does not start with the byte 0xFF (which no
// UTF-8 text does); else 0xFF followed by the name's SHA-256, so keys of hashed names never
// meet plain ones.
std::string recordKey(std::string_view name);

// The fields as one blob. Asset files are read into it; `fieldBytes` gets the size of
// everything else (what counts against the record size limit). assetFileNotFound when an
// asset's file can't be read.
CloudResult<Data> encodeFields(const std::map<std::string, FieldValue>& fields,
                               std::size_t& fieldBytes);
// The same for fields encodedSize() measured as `measured` bytes: made in one allocation of
// that size without measuring them again (a blob that comes out larger, its files having
// grown since, still comes out whole).
CloudResult<Data> encodeFields(const std::map<std::string, FieldValue>& fields,
                               std::size_t& fieldBytes, std::size_t measured);
// What encodeFields would make, measured without reading the asset files (their sizes
// come from the file system): the blob's size, and `fieldBytes` as there.
// assetFileNotFound when an asset's file is missing.
CloudResult<std::size_t> encodedSize(const std::map<std::string, FieldValue>& fields,
                                     std::size_t& fieldBytes);
// The fields of a blob; each asset is written to a new file in `assetFolder`.
// internalError when the blob is damaged or a file can't be written; the files written
// before the failure are removed again, so a failed decode leaves no file behind.
CloudResult<std::map<std::string, FieldValue>> decodeFields(const Data& blob,
                                                            const std::string& assetFolder);
// The asset files of `fields` (what decodeFields wrote for them).
std::vector<std::string> assetPaths(const std::map<std::string, FieldValue>& fields);

} // namespace platform::cloud
