/*
 * Turns a record's field map into one self-describing blob and back, and maps record names to
 * storage keys. Encoding drives an Encoder, a visitor over FieldValue, through encodeInto, usually
 * twice: first in measuring mode, which takes asset sizes from the file system, then for real into
 * a buffer reserved to that size, with asset files read straight into it. Decoding walks the blob
 * with a bounds-checked Reader and writes each asset's bytes to a new file through an AssetWriter.
 * The AssetWriter remembers every file it wrote, so that a damaged blob or a failed write removes
 * them all again.
 */
#include "platform/cloud/RecordCoding.h"

#include "platform/base/PrivateFiles.h"
#include "platform/base/UUID.h"
#include "platform/cloud/CloudDatabase.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::cloud {

namespace {

// Blob layout: "TVF1", the number of fields, then per field its name, a kind byte and the
// value. Counts and lengths are unsigned LEB128; numbers 8 bytes, little end first.
constexpr std::string_view magic = "TVF1";

// Each kind is written as its position, 0 through 6, so reordering or inserting enumerators would
// change the meaning of blobs already stored.
enum Kind : std::uint8_t {
    integerKind,
    realKind,
    stringKind,
    dataKind,
    assetKind,
    stringListKind,
    assetListKind,
};

// Writes a blob, or only counts its bytes (`measuring`), so that a blob can be measured
// without reading its files and then made in one allocation of its size.
class Writer {
public:
    explicit Writer(bool measuring) : measuring_(measuring) {}

    // Seven bits per byte, low bits first, with the high bit set while more follow: 300 becomes
    // 0xAC then 0x02. The do-while makes zero one byte, 0x00.
    void count(std::uint64_t value) {
        do {
            std::uint8_t byte = value & 0x7f;
            value >>= 7;
            if (value != 0) byte |= 0x80;
            this->byte(byte);
        } while (value != 0);
    }
    // Least significant byte first; Reader::fixed reassembles it by reading the eight bytes from
    // the last one down.
    void fixed(std::uint64_t value) {
        for (int i = 0; i < 8; ++i, value >>= 8)
            byte(static_cast<std::uint8_t>(value & 0xff));
    }
    void text(std::string_view value) {
        count(value.size());
        // The bytes are added in bulk rather than through byte(), so size_ is advanced here by
        // hand, in both modes alike.
        size_ += value.size();
        if (!measuring_) bytes_.insert(bytes_.end(), value.begin(), value.end());
    }
    void byte(std::uint8_t value) {
        ++size_;
        if (!measuring_) bytes_.push_back(value);
    }
    // The contents of an open file of `length` bytes, as text() would write them; false
    // when it can't be read whole.
    bool file(int descriptor, std::uint64_t length) {
        // The prefix comes from the length fstat gave, before any byte is read. So a file that
        // shrinks meanwhile makes read() return 0 early and the call return false.
        count(length);
        size_ += length;
        if (measuring_) return true;
        const std::size_t start = bytes_.size();
        // Growing the buffer first lets read() fill the blob in place, with no intermediate copy.
        bytes_.resize(start + length);
        std::size_t done = 0;
        while (done < length) {
            const ssize_t got = read(descriptor, bytes_.data() + start + done, length - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }
    void reserve(std::size_t bytes) { bytes_.reserve(bytes); }
    std::size_t size() const { return size_; }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    bool measuring_;
    // Counts every byte in both modes; bytes_ is filled only when not measuring.
    std::size_t size_ = 0;
    std::vector<std::uint8_t> bytes_;
};

// Reads a blob; every read checks the bounds and sets `bad` instead of reading past them.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    bool bad = false;

    // Takes at most ten bytes (shifts 0 to 63). Running out of bytes, or ten bytes with no final
    // byte, sets bad and returns 0.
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
        // at_ never passes the end, so this subtraction cannot wrap.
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
        // Compares the length with what remains rather than computing at_ + length, which a huge
        // damaged length could overflow.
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

// The visitor for std::visit. error keeps only the first failure, and assetBytes sums the asset
// file lengths so that callers can leave them out of fieldBytes.
struct Encoder {
    explicit Encoder(bool measuring) : out(measuring) {}

    Writer out;
    std::size_t assetBytes = 0;
    std::optional<CloudError> error;

    // The file's bytes go straight from the file into the blob: no copy of them on the way.
    void asset(const Asset& asset) {
        const int descriptor = ::open(asset.path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        const bool opened =
            descriptor >= 0 && fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
        const auto length = opened ? static_cast<std::uint64_t>(info.st_size) : 0;
        const bool whole = opened && out.file(descriptor, length);
        if (descriptor >= 0) close(descriptor);
        if (!whole) {
            if (!error)
                error = cloudError(CloudErrorCode::assetFileNotFound,
                                   "Can't read the asset file '" + asset.path + "'");
            // A file that never opened had nothing written yet, so an empty text keeps the layout
            // in step. After a failed read, its prefix is already there. Either way the error
            // makes the blob unusable.
            if (!opened) out.text({});
            return;
        }
        assetBytes += length;
    }

    // The signed value travels as its bit pattern: -1 is written as eight 0xFF bytes.
    void operator()(std::int64_t value) {
        out.byte(integerKind);
        out.fixed(static_cast<std::uint64_t>(value));
    }
    void operator()(double value) {
        out.byte(realKind);
        std::uint64_t bits;
        // Copying the bits keeps every double exactly, sign of zero and NaN payloads included.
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

    // The user's clippings: the folder 0700 and each file 0600, whatever the umask. A file
    // that can't be written whole is removed.
    std::optional<Asset> write(std::string_view contents) {
        // The folder is made on the first write only, so a record without assets creates none. A
        // failed attempt leaves folderMade_ false and is tried again on the next write.
        if (!folderMade_ && !(folderMade_ = makePrivateFolder(folder_))) return std::nullopt;
        Asset asset{folder_ + "/" + newUUIDString()};
        const int descriptor =
            ::open(asset.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor < 0) return std::nullopt;
        std::size_t done = 0;
        while (done < contents.size()) {
            const ssize_t wrote =
                ::write(descriptor, contents.data() + done, contents.size() - done);
            if (wrote < 0 && errno == EINTR) continue;
            // A write of 0 bytes is treated as failure, so the loop cannot spin without progress.
            if (wrote <= 0) break;
            done += static_cast<std::size_t>(wrote);
        }
        // The result of close() is checked because a write error may be reported only there.
        const bool closed = close(descriptor) == 0;
        if (done < contents.size() || !closed) {
            unlink(asset.path.c_str());
            return std::nullopt;
        }
        written_.push_back(asset.path);
        return asset;
    }
    // Removes every file written.
    void removeAll() {
        for (const auto& path : written_)
            unlink(path.c_str());
        written_.clear();
    }

private:
    std::string folder_;
    bool folderMade_ = false;
    std::vector<std::string> written_;
};

// std::map iterates by name, so the same fields always give the same bytes, and the measuring pass
// and the writing pass see the same order.
void encodeInto(Encoder& encoder, const std::map<std::string, FieldValue>& fields) {
    for (char c : magic)
        encoder.out.byte(static_cast<std::uint8_t>(c));
    encoder.out.count(fields.size());
    for (const auto& [name, value] : fields) {
        encoder.out.text(name);
        std::visit(encoder, value);
    }
}

} // namespace

// "abc" is returned as it is. The one-byte name "\xff" is hashed, giving 33 bytes (0xFF and 32
// digest bytes), so no plain key ever begins with 0xFF.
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
    // Measured first, so that the blob is one allocation of its size (growth by doubling
    // would hold a large record's bytes twice for a moment).
    Encoder measure(true);
    encodeInto(measure, fields);
    // The measuring pass reads no file; only the second pass opens assets for their contents.
    return encodeFields(fields, fieldBytes, measure.out.size());
}

CloudResult<Data> encodeFields(const std::map<std::string, FieldValue>& fields,
                               std::size_t& fieldBytes, std::size_t measured) {
    Encoder encoder(false);
    encoder.out.reserve(measured);
    encodeInto(encoder, fields);
    // Asset length prefixes count, their contents do not. A single field "a" holding a 1000-byte
    // asset gives 1010 bytes (magic 4, count 1, name 2, kind 1, prefix 2, contents 1000), of which
    // fieldBytes is 10.
    fieldBytes = encoder.out.size() - encoder.assetBytes;
    CloudResult<Data> result;
    result.error = std::move(encoder.error);
    // On any error the result carries no blob, only the error.
    if (result.ok()) result.value = Data(encoder.out.take());
    return result;
}

CloudResult<std::size_t> encodedSize(const std::map<std::string, FieldValue>& fields,
                                     std::size_t& fieldBytes) {
    Encoder encoder(true);
    encodeInto(encoder, fields);
    fieldBytes = encoder.out.size() - encoder.assetBytes;
    // The size is returned even when an asset was missing, beside the error.
    return {encoder.out.size(), std::move(encoder.error)};
}

// Paths come in field-name order, and within a list field in list order.
std::vector<std::string> assetPaths(const std::map<std::string, FieldValue>& fields) {
    std::vector<std::string> paths;
    for (const auto& [name, value] : fields) {
        if (const auto* asset = std::get_if<Asset>(&value)) paths.push_back(asset->path);
        if (const auto* assets = std::get_if<std::vector<Asset>>(&value))
            for (const auto& one : *assets)
                paths.push_back(one.path);
    }
    return paths;
}

CloudResult<std::map<std::string, FieldValue>> decodeFields(const Data& blob,
                                                            const std::string& assetFolder) {
    CloudResult<std::map<std::string, FieldValue>> result;
    AssetWriter assets(assetFolder);
    // Removes the files written so far and empties the map, so a damaged blob yields only the
    // error.
    const auto damaged = [&] {
        assets.removeAll();
        result.value.clear();
        result.error = cloudError(CloudErrorCode::internalError, "Can't read a stored record");
        return result;
    };
    // A blob shorter than the magic gives a shorter prefix, which fails the comparison too.
    if (blob.view().substr(0, magic.size()) != magic) return damaged();
    Reader in(blob.view().substr(magic.size()));
    std::optional<CloudError> writeError;
    // A failed write does not stop decoding at once: an empty Asset stands in, so the rest of the
    // blob is still checked, and damage is reported in preference to the write error.
    const auto asset = [&](std::string_view contents) {
        auto written = assets.write(contents);
        if (!written && !writeError)
            writeError = cloudError(CloudErrorCode::internalError,
                                    "Can't write a fetched asset into '" + assetFolder + "'");
        return written.value_or(Asset{});
    };
    const auto fieldCount = in.count();
    // Stops at the first bounds failure; the check after the loop turns it into damage.
    for (std::uint64_t i = 0; i < fieldCount && !in.bad; ++i) {
        std::string name(in.text());
        FieldValue value;
        // An unknown kind byte is damage at once, since its value's length is unknown.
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
            // Stopping once bad is set keeps a damaged count near 2^64 from looping through empty
            // reads.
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
    // Trailing bytes after the last field count as damage as well.
    if (in.bad || !in.atEnd()) return damaged();
    // Reached only for an intact blob: the written files are removed, and the first write error is
    // reported.
    if (writeError) {
        assets.removeAll();
        result.value.clear();
        result.error = std::move(writeError);
    }
    return result;
}

} // namespace platform::cloud
