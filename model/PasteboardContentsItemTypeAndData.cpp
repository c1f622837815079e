#include "model/PasteboardContentsItemTypeAndData.h"

#include "foundation/URLExtras.h"
#include "model/DiskCache.h"
#include "platform/text/Utf16.h"

#include <array>
#include <fstream>
#include <iterator>

using platform::Data;
using platform::URL;

namespace {

// The commands this version knows, searched in order.
constexpr std::array<std::string_view, 1> knownCommands = {
    PasteboardContentsItemTypeAndData::dataInFileCommand};

// A command-less type that begins with "@" is written with one more "@" in front.
constexpr char escape = '@';

std::optional<URL> urlFromData(const std::optional<Data>& data) {
    auto text = stringFromUTF8Data(data);
    return text ? URL::parse(*text) : std::nullopt;
}

std::optional<Data> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    if (file.bad()) return std::nullopt;
    return Data(std::move(bytes));
}

} // namespace

PasteboardContentsItemTypeAndData
PasteboardContentsItemTypeAndData::pasteboardEntry(std::string type, std::optional<Data> data) {
    PasteboardContentsItemTypeAndData entry;
    entry.type_ = std::move(type);
    entry.rawData_ = std::move(data);
    return entry;
}

std::string PasteboardContentsItemTypeAndData::rawType() const {
    if (command_.empty() && !type_.empty() && type_.front() == escape) return escape + type_;
    return command_ + type_;
}

void PasteboardContentsItemTypeAndData::setRawType(std::string_view rawType,
                                                   std::optional<Data> rawData) {
    command_.clear();
    type_ = rawType;
    if (rawType.size() >= 2 && rawType[0] == escape && rawType[1] == escape) {
        type_ = rawType.substr(1);
    } else {
        for (auto command : knownCommands)
            if (rawType.starts_with(command)) {
                command_ = command;
                type_ = rawType.substr(command.size());
                break;
            }
    }
    rawData_ = std::move(rawData);
}

void PasteboardContentsItemTypeAndData::setFileURL(const URL& url) {
    command_.clear();
    type_ = fileURLType;
    rawData_ = OV::absoluteStringUTF8Data(url);
}

void PasteboardContentsItemTypeAndData::setType(std::string type, const URL& dataInFileURL) {
    command_ = dataInFileCommand;
    type_ = std::move(type);
    rawData_ = OV::absoluteStringUTF8Data(dataInFileURL);
}

bool PasteboardContentsItemTypeAndData::hasUnknownCommand() const {
    return !type_.empty() && type_.front() == escape;
}

bool PasteboardContentsItemTypeAndData::isFileURL() const {
    return rawData_ && !rawData_->empty() && command_.empty() && type_ == fileURLType;
}

bool PasteboardContentsItemTypeAndData::isDataInFileURL() const {
    return rawData_ && !rawData_->empty() && command_ == dataInFileCommand;
}

std::optional<URL> PasteboardContentsItemTypeAndData::fileURL() const {
    return isFileURL() ? urlFromData(rawData_) : std::nullopt;
}

std::optional<URL> PasteboardContentsItemTypeAndData::dataInFileURL() const {
    return isDataInFileURL() ? urlFromData(rawData_) : std::nullopt;
}

std::optional<URL> PasteboardContentsItemTypeAndData::anyFileURL() const {
    if (auto url = fileURL()) return url;
    return dataInFileURL();
}

std::optional<URL>
PasteboardContentsItemTypeAndData::resolvedDataInFileURL(const DiskCache* diskCache) const {
    auto url = dataInFileURL();
    if (!url || !diskCache) return std::nullopt;
    return diskCache->cacheItemFileURL(*url);
}

std::optional<Data>
PasteboardContentsItemTypeAndData::resolveData(const DiskCache* diskCache) const {
    if (!isDataInFileURL() || !diskCache) return rawData_;
    auto file = resolvedDataInFileURL(diskCache);
    if (!file) return std::nullopt;
    return readFile(file->path());
}

PasteboardContentsItemTypeAndData typeAndDataFromRawType(std::string_view rawType,
                                                         std::optional<Data> rawData) {
    PasteboardContentsItemTypeAndData entry;
    entry.setRawType(rawType, std::move(rawData));
    return entry;
}

std::optional<std::string> stringFromUTF8Data(const std::optional<Data>& data) {
    if (!data) return std::nullopt;
    std::string_view text = data->view();
    for (std::size_t offset = 0; offset < text.size();) {
        auto point = platform::decodeUtf8(text, offset);
        // Ill-formed bytes read as U+FFFD; a real U+FFFD is the three bytes EF BF BD.
        if (point.value == 0xFFFD && text.substr(offset, point.length) != "\xEF\xBF\xBD")
            return std::nullopt;
        offset += point.length;
    }
    return std::string(text);
}
