#include "platform/cloud/RecordCoding.h"

#include "platform/base/PrivateFiles.h"
#include "platform/base/UUID.h"
#include "platform/cloud/CloudDatabase.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <openssl/evp.h>
#include <vector>

namespace platform::cloud {

namespace {

// Blob layout: "TVF1", the number of fields, then per field its name, a kind byte and the
// value. Counts and lengths are unsigned LEB128; numbers 8 bytes, little end first.
constexpr std::string_view magic = "TVF1";

enum Kind : std::uint8_t {
    integerKind,
    realKind,
    stringKind,
    dataKind,
    assetKind,
    stringListKind,
    assetListKind,
};

class Writer {
public:
    void count(std::uint64_t value) {
        do {
            std::uint8_t byte = value & 0x7f;
            value >>= 7;
            if (value != 0) byte |= 0x80;
            bytes_.push_back(byte);
        } while (value != 0);
    }
    void fixed(std::uint64_t value) {
        for (int i = 0; i < 8; ++i, value >>= 8)
            bytes_.push_back(static_cast<std::uint8_t>(value & 0xff));
    }
    void text(std::string_view value) {
        count(value.size());
        bytes_.insert(bytes_.end(), value.begin(), value.end());
    }
    void byte(std::uint8_t value) { bytes_.push_back(value); }
    std::size_t size() const { return bytes_.size(); }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

// Reads a blob; every read checks the bounds and sets `bad` instead of reading past them.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    bool bad = false;

    std::uint64_t count() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (at_ >= bytes_.size()) break;
            const auto b = static_cast<std::uint8_t>(bytes_[at_++]);
            value |= static_cast<std::uint64_t>(b & 0x7f) << shift;
            if ((b & 0x80) == 0) return value;
        }
        bad = true;
        return 0;
    }
    std::uint64_t fixed() {
        if (bytes_.size() - at_ < 8) {
            bad = true;
            return 0;
        }
        std::uint64_t value = 0;
        for (int i = 7; i >= 0; --i)
            value = (value << 8) | static_cast<std::uint8_t>(bytes_[at_ + i]);
        at_ += 8;
        return value;
    }
    std::string_view text() {
        const auto length = count();
        if (bad || bytes_.size() - at_ < length) {
            bad = true;
            return {};
        }
        auto value = bytes_.substr(at_, length);
        at_ += length;
        return value;
    }
    std::uint8_t byte() {
        if (at_ >= bytes_.size()) {
            bad = true;
            return 0;
        }
        return static_cast<std::uint8_t>(bytes_[at_++]);
    }
    bool atEnd() const { return at_ == bytes_.size(); }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return contents;
}

struct Encoder {
    Writer out;
    std::size_t assetBytes = 0;
    std::optional<CloudError> error;

    void asset(const Asset& asset) {
        auto contents = readFile(asset.path);
        if (!contents) {
            if (!error)
                error = cloudError(CloudErrorCode::assetFileNotFound,
                                   "Can't read the asset file '" + asset.path + "'");
            return out.text({});
        }
        assetBytes += contents->size();
        out.text(*contents);
    }

    void operator()(std::int64_t value) {
        out.byte(integerKind);
        out.fixed(static_cast<std::uint64_t>(value));
    }
    void operator()(double value) {
        out.byte(realKind);
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        out.fixed(bits);
    }
    void operator()(const std::string& value) {
        out.byte(stringKind);
        out.text(value);
    }
    void operator()(const Data& value) {
        out.byte(dataKind);
        out.text(value.view());
    }
    void operator()(const Asset& value) {
        out.byte(assetKind);
        asset(value);
    }
    void operator()(const std::vector<std::string>& values) {
        out.byte(stringListKind);
        out.count(values.size());
        for (const auto& value : values)
            out.text(value);
    }
    void operator()(const std::vector<Asset>& values) {
        out.byte(assetListKind);
        out.count(values.size());
        for (const auto& value : values)
            asset(value);
    }
};

class AssetWriter {
public:
    explicit AssetWriter(std::string folder) : folder_(std::move(folder)) {}

    // The user's clippings: the folder 0700 and each file 0600, whatever the umask.
    std::optional<Asset> write(std::string_view contents) {
        if (!folderMade_ && !(folderMade_ = makePrivateFolder(folder_))) return std::nullopt;
        Asset asset{folder_ + "/" + newUUIDString()};
        if (!createPrivateFile(asset.path)) return std::nullopt;
        std::ofstream out(asset.path, std::ios::binary | std::ios::trunc);
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        out.close();
        if (!out) return std::nullopt;
        return asset;
    }

private:
    std::string folder_;
    bool folderMade_ = false;
};

} // namespace

std::string recordKey(std::string_view name) {
    if (name.size() <= CloudDatabase::maxPlainNameBytes &&
        (name.empty() || static_cast<std::uint8_t>(name[0]) != 0xff))
        return std::string(name);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(name.data(), name.size(), digest, &length, EVP_sha256(), nullptr);
    std::string key(1, '\xff');
    key.append(reinterpret_cast<const char*>(digest), length);
    return key;
}

CloudResult<Data> encodeFields(const std::map<std::string, FieldValue>& fields,
                               std::size_t& fieldBytes) {
    Encoder encoder;
    for (char c : magic)
        encoder.out.byte(static_cast<std::uint8_t>(c));
    encoder.out.count(fields.size());
    for (const auto& [name, value] : fields) {
        encoder.out.text(name);
        std::visit(encoder, value);
    }
    fieldBytes = encoder.out.size() - encoder.assetBytes;
    CloudResult<Data> result;
    result.error = std::move(encoder.error);
    if (result.ok()) result.value = Data(encoder.out.take());
    return result;
}

CloudResult<std::map<std::string, FieldValue>> decodeFields(const Data& blob,
                                                            const std::string& assetFolder) {
    CloudResult<std::map<std::string, FieldValue>> result;
    const auto damaged = [&] {
        result.value.clear();
        result.error = cloudError(CloudErrorCode::internalError, "Can't read a stored record");
        return result;
    };
    if (blob.view().substr(0, magic.size()) != magic) return damaged();
    Reader in(blob.view().substr(magic.size()));
    AssetWriter assets(assetFolder);
    std::optional<CloudError> writeError;
    const auto asset = [&](std::string_view contents) {
        auto written = assets.write(contents);
        if (!written && !writeError)
            writeError = cloudError(CloudErrorCode::internalError,
                                    "Can't write a fetched asset into '" + assetFolder + "'");
        return written.value_or(Asset{});
    };
    const auto fieldCount = in.count();
    for (std::uint64_t i = 0; i < fieldCount && !in.bad; ++i) {
        std::string name(in.text());
        FieldValue value;
        switch (in.byte()) {
        case integerKind:
            value = static_cast<std::int64_t>(in.fixed());
            break;
        case realKind: {
            const auto bits = in.fixed();
            double real;
            std::memcpy(&real, &bits, sizeof real);
            value = real;
            break;
        }
        case stringKind:
            value = std::string(in.text());
            break;
        case dataKind: {
            const auto bytes = in.text();
            value = Data(bytes.data(), bytes.size());
            break;
        }
        case assetKind:
            value = asset(in.text());
            break;
        case stringListKind: {
            std::vector<std::string> list;
            for (auto n = in.count(); n > 0 && !in.bad; --n)
                list.emplace_back(in.text());
            value = std::move(list);
            break;
        }
        case assetListKind: {
            std::vector<Asset> list;
            for (auto n = in.count(); n > 0 && !in.bad; --n)
                list.push_back(asset(in.text()));
            value = std::move(list);
            break;
        }
        default:
            return damaged();
        }
        result.value.emplace(std::move(name), std::move(value));
    }
    if (in.bad || !in.atEnd()) return damaged();
    if (writeError) {
        result.value.clear();
        result.error = std::move(writeError);
    }
    return result;
}

} // namespace platform::cloud
