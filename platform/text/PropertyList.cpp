#include "platform/text/PropertyList.h"

#include "platform/base/ErrorInfo.h"
#include "platform/base/SystemLog.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <plist/plist.h>
#include <pthread.h>
#include <vector>

namespace platform {
namespace {

constexpr std::string_view binaryMagic = "bplist00";

// libplist reads and frees nested containers recursively, one stack frame or so per level
// (under 64 bytes in our measurements). Binary lists are measured before libplist sees
// them; XML lists are read by a parser that does not recurse, but freeing them does, so a
// list that may be deep is freed on a thread with stack enough for every level.
constexpr std::size_t stackBytesPerLevel = 256;
// Every level of an XML list needs a tag, and a tag a "<"; a list with more than this many
// is refused rather than given a stack of more than 256 MiB to free it with.
constexpr std::size_t maxXMLTags = std::size_t(1) << 20;

std::uint64_t readBigEndian(const std::uint8_t* bytes, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// A binary property list is a table of objects in which containers refer to other objects
// by number, so one object may stand in many places. libplist copies a shared object out to
// every place that refers to it, which a few hundred bytes can turn into billions of nodes,
// and recurses without limit. This walks the graph of references once (remembering what each
// object expands to) and answers 0 when libplist may read the list: every reference inside
// the file, only strings without NUL characters as dictionary keys (libplist stops the
// process on others), no container inside itself, no more than kPropertyListMaxDepth levels,
// and the expanded tree at most a few times larger than the list's own references.
class BinaryObjectGraph {
public:
    explicit BinaryObjectGraph(const Data& data) : bytes_(data.bytes()), size_(data.size()) {}

    int verdict() {
        if (!readTrailer()) return kPropertyListNotReadable;
        return measureFromTop();
    }

private:
    static constexpr std::size_t headerSize = 8;
    static constexpr std::size_t trailerSize = 32;
    static constexpr std::uint64_t inProgress = std::numeric_limits<std::uint64_t>::max();
    static constexpr std::uint64_t saturated = std::uint64_t(1) << 62;

    struct Frame {
        std::uint64_t object;
        std::uint64_t firstReference; // file offset
        std::uint64_t referenceCount;
        std::uint64_t keyCount = 0; // the first references of a dictionary
        std::uint64_t nextReference = 0;
        std::uint64_t expandedNodes = 1;
        std::uint64_t height = 1;
    };

    bool readTrailer() {
        if (size_ < headerSize + trailerSize) return false;
        const std::uint8_t* trailer = bytes_ + size_ - trailerSize;
        offsetSize_ = trailer[6];
        referenceSize_ = trailer[7];
        objectCount_ = readBigEndian(trailer + 8, 8);
        topObject_ = readBigEndian(trailer + 16, 8);
        offsetTable_ = readBigEndian(trailer + 24, 8);
        const std::uint64_t tableEnd = size_ - trailerSize;
        return offsetSize_ >= 1 && offsetSize_ <= 8 && referenceSize_ >= 1 && referenceSize_ <= 8 &&
               objectCount_ > 0 && topObject_ < objectCount_ && offsetTable_ >= headerSize &&
               offsetTable_ <= tableEnd && objectCount_ <= (tableEnd - offsetTable_) / offsetSize_;
    }

    // Where the object starts; 0 when it lies outside the object area.
    std::uint64_t offsetOf(std::uint64_t object) const {
        const std::uint64_t offset =
            readBigEndian(bytes_ + offsetTable_ + object * offsetSize_, offsetSize_);
        return offset < headerSize || offset >= offsetTable_ ? 0 : offset;
    }

    // The element count in the object's marker byte at `offset`, or for counts from 15 on
    // in the integer object after it; `at` comes back pointing past them.
    bool readCount(std::uint64_t offset, std::uint64_t& count, std::uint64_t& at) const {
        count = bytes_[offset] & 0xF;
        at = offset + 1;
        if (count < 0xF) return true;
        if (at >= offsetTable_ || bytes_[at] >> 4 != 1 || (bytes_[at] & 0xF) > 3) return false;
        const std::size_t countSize = std::size_t(1) << (bytes_[at] & 0xF);
        if (offsetTable_ - at - 1 < countSize) return false;
        count = readBigEndian(bytes_ + at + 1, countSize);
        at += 1 + countSize;
        return true;
    }

    // ASCII or UTF-16 text without a NUL character.
    bool isKey(std::uint64_t object) {
        if (keyChecked_[object] == 0) keyChecked_[object] = checkKey(object) ? 1 : 2;
        return keyChecked_[object] == 1;
    }

    bool checkKey(std::uint64_t object) const {
        const std::uint64_t offset = offsetOf(object);
        const unsigned kind = offset ? bytes_[offset] >> 4 : 0;
        std::uint64_t count = 0, at = 0;
        if ((kind != 0x5 && kind != 0x6) || !readCount(offset, count, at)) return false;
        const std::uint64_t unitSize = kind == 0x6 ? 2 : 1;
        if (count > (offsetTable_ - at) / unitSize) return false;
        for (std::uint64_t unit = 0; unit < count; ++unit)
            if (readBigEndian(bytes_ + at + unit * unitSize, unitSize) == 0) return false;
        return true;
    }

    // The references the object holds (none unless it is a container); false when the object
    // lies outside the object area or its references would run past it.
    bool readObject(std::uint64_t object, Frame& frame) const {
        const std::uint64_t offset = offsetOf(object);
        if (!offset) return false;
        const unsigned kind = bytes_[offset] >> 4;
        const bool isDictionary = kind == 0xD;
        // Arrays, ordered sets, sets and dictionaries.
        if (kind != 0xA && kind != 0xB && kind != 0xC && !isDictionary) return true;
        std::uint64_t count = 0, at = 0;
        if (!readCount(offset, count, at)) return false;
        const std::uint64_t perEntry = isDictionary ? 2 : 1; // keys, then values
        if (count > (offsetTable_ - at) / referenceSize_ / perEntry) return false;
        frame.firstReference = at;
        frame.referenceCount = count * perEntry;
        frame.keyCount = isDictionary ? count : 0;
        return true;
    }

    int enter(std::uint64_t object) {
        if (path_.size() >= kPropertyListMaxDepth) return kPropertyListTooComplex;
        Frame frame{object, 0, 0};
        if (!readObject(object, frame)) return kPropertyListNotReadable;
        references_ += frame.referenceCount;
        expanded_[object] = inProgress;
        path_.push_back(frame);
        return 0;
    }

    static void add(Frame& parent, std::uint64_t expandedNodes, std::uint64_t height) {
        parent.expandedNodes = std::min(saturated, parent.expandedNodes + expandedNodes);
        parent.height = std::max(parent.height, height + 1);
    }

    int measureFromTop() {
        expanded_.assign(objectCount_, 0);
        height_.assign(objectCount_, 0);
        keyChecked_.assign(objectCount_, 0);
        if (int refusal = enter(topObject_)) return refusal;
        while (!path_.empty()) {
            Frame& frame = path_.back();
            if (frame.nextReference == frame.referenceCount) {
                const Frame done = frame;
                path_.pop_back();
                expanded_[done.object] = done.expandedNodes;
                height_[done.object] = static_cast<std::uint16_t>(done.height);
                if (!path_.empty()) add(path_.back(), done.expandedNodes, done.height);
                continue;
            }
            const bool mustBeKey = frame.nextReference < frame.keyCount;
            const std::uint64_t child = readBigEndian(bytes_ + frame.firstReference +
                                                          frame.nextReference++ * referenceSize_,
                                                      referenceSize_);
            if (child >= objectCount_ || expanded_[child] == inProgress ||
                (mustBeKey && !isKey(child)))
                return kPropertyListNotReadable;
            if (expanded_[child] == 0) {
                if (int refusal = enter(child)) return refusal;
                continue;
            }
            if (path_.size() + height_[child] > kPropertyListMaxDepth)
                return kPropertyListTooComplex;
            add(frame, expanded_[child], height_[child]);
        }
        const std::uint64_t allowed = 65536 + 4 * references_;
        return expanded_[topObject_] > allowed ? kPropertyListTooComplex : 0;
    }

    const std::uint8_t* bytes_;
    std::uint64_t size_;
    unsigned offsetSize_ = 0;
    unsigned referenceSize_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t topObject_ = 0;
    std::uint64_t offsetTable_ = 0;
    std::uint64_t references_ = 0;
    std::vector<std::uint64_t> expanded_; // 0 until measured
    std::vector<std::uint16_t> height_;
    std::vector<std::uint8_t> keyChecked_; // 0 until checked, then 1 for keys, 2 for others
    std::vector<Frame> path_;
};

// Frees a tree that may be up to `depth` levels deep.
void freeTree(plist_t tree, std::size_t depth) {
    if (depth <= kPropertyListMaxDepth) {
        plist_free(tree);
        return;
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, (std::size_t(1) << 20) + depth * stackBytesPerLevel);
    pthread_t thread;
    const bool started = pthread_create(
                             &thread, &attributes,
                             [](void* tree) -> void* {
                                 plist_free(tree);
                                 return nullptr;
                             },
                             tree) == 0;
    pthread_attr_destroy(&attributes);
    if (started)
        pthread_join(thread, nullptr);
    else // leaking beats running out of stack
        systemLogFormat("A property list of up to %zu levels is left in memory: no thread to "
                        "free it on",
                        depth);
}

std::optional<Value> toValue(plist_t node, std::size_t depth);

// What libplist hands out with malloc: iterators and copies of keys.
struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};
template <typename T> using MallocPointer = std::unique_ptr<T, FreeDeleter>;

std::optional<Value> arrayValue(plist_t node, std::size_t depth) {
    Value::Array array;
    array.reserve(plist_array_get_size(node));
    plist_array_iter iterator = nullptr;
    plist_array_new_iter(node, &iterator);
    const MallocPointer<void> ownedIterator(iterator);
    for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(node, iterator, &item);
        if (!item) return Value(std::move(array));
        auto value = toValue(item, depth + 1);
        if (!value) return std::nullopt;
        array.push_back(std::move(*value));
    }
}

std::optional<Value> dictionaryValue(plist_t node, std::size_t depth) {
    Value::Dictionary dictionary;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(node, &iterator);
    const MallocPointer<void> ownedIterator(iterator);
    for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iterator, &key, &item);
        const MallocPointer<char> ownedKey(key);
        if (!item) return Value(std::move(dictionary));
        auto value = toValue(item, depth + 1);
        if (!value) return std::nullopt;
        dictionary.insert_or_assign(key ? key : "", std::move(*value));
    }
}

// Nullopt when the tree nests deeper than the limit.
std::optional<Value> toValue(plist_t node, std::size_t depth) {
    if (depth > kPropertyListMaxDepth) return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return Value(value != 0);
    }
    case PLIST_UINT: {
        std::uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return Value(static_cast<std::int64_t>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return Value(value);
    }
    case PLIST_STRING: {
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return Value(std::string(text ? text : "", text ? length : 0));
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        return Value(Data(bytes, bytes ? length : 0));
    }
    case PLIST_DATE: {
        std::int32_t seconds = 0, microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        return Value(Date::fromSecondsSinceReferenceDate(seconds + microseconds / 1e6));
    }
    case PLIST_UID: {
        std::uint64_t uid = 0;
        plist_get_uid_val(node, &uid);
        return Value(Value::Dictionary{
            {std::string(kPropertyListUIDKey), Value(static_cast<std::int64_t>(uid))}});
    }
    case PLIST_ARRAY:
        return arrayValue(node, depth);
    case PLIST_DICT:
        return dictionaryValue(node, depth);
    default:
        return Value();
    }
}

} // namespace

std::optional<Value> propertyListFromData(const Data& data, ErrorInfo* error) {
    const auto fail = [&](int code, const char* description) -> std::optional<Value> {
        ErrorInfo::set(error, std::string(kPropertyListErrorDomain), code, description);
        return std::nullopt;
    };
    if (data.size() > std::numeric_limits<std::uint32_t>::max())
        return fail(kPropertyListTooComplex, "The property list is too large.");

    const auto* bytes = reinterpret_cast<const char*>(data.bytes());
    const auto length = static_cast<std::uint32_t>(data.size());
    plist_t tree = nullptr;
    std::size_t depthBound = kPropertyListMaxDepth;
    if (data.view().starts_with(binaryMagic)) {
        if (const int refusal = BinaryObjectGraph(data).verdict())
            return fail(refusal, refusal == kPropertyListTooComplex
                                     ? "The property list is nested too deeply or shares "
                                       "too much."
                                     : "The data is not a property list.");
        plist_from_bin(bytes, length, &tree);
    } else {
        depthBound = static_cast<std::size_t>(std::count(bytes, bytes + length, '<'));
        if (depthBound > maxXMLTags)
            return fail(kPropertyListTooComplex, "The property list has too many elements.");
        plist_from_xml(bytes, length, &tree);
    }
    if (!tree) return fail(kPropertyListNotReadable, "The data is not a property list.");
    auto value = toValue(tree, 1);
    freeTree(tree, depthBound);
    if (!value) return fail(kPropertyListTooComplex, "The property list is nested too deeply.");
    return value;
}

} // namespace platform
