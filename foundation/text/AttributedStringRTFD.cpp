#include "foundation/text/AttributedStringRTFD.h"

#include "foundation/text/AttributedStringAttributes.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/FileContents.h"
#include "platform/text/RichTextFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <set>
#include <sys/stat.h>

namespace OV {

using platform::AttributedString;
using platform::ErrorInfo;
namespace fs = std::filesystem;

namespace {

constexpr const char* textFileName = "TXT.rtf";

ErrorInfo posixError(int code, const std::string& what, const fs::path& path) {
    return ErrorInfo{platform::posixErrorDomain,
                     code,
                     what + " " + path.string() + ": " + std::strerror(code),
                     {}};
}

// A file name for an attachment that stays inside the package and differs from the names
// taken so far.
std::string packageFileName(const std::string& wanted, std::set<std::string>& taken) {
    std::string name = wanted.substr(wanted.rfind('/') + 1);
    std::replace(name.begin(), name.end(), '\0', '_');
    if (name.empty() || name == "." || name == "..") name = "Attachment";
    const fs::path path(name);
    const std::string stem = path.has_extension() ? path.stem().string() : name;
    const std::string extension = path.has_extension() ? path.extension().string() : "";
    for (int number = 2; taken.count(name) != 0; ++number)
        name = stem + " " + std::to_string(number) + extension;
    taken.insert(name);
    return name;
}

std::optional<ErrorInfo> writeFile(const fs::path& path, const platform::Data& data) {
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (!file) return posixError(errno, "Could not create", path);
    const bool written = std::fwrite(data.bytes(), 1, data.size(), file) == data.size();
    const int writeError = errno;
    if (std::fclose(file) != 0 && written) return posixError(errno, "Could not write", path);
    if (!written) return posixError(writeError, "Could not write", path);
    return std::nullopt;
}

// Fills the empty folder with the package: each attachment under a name of its own, then
// the text naming them.
std::optional<ErrorInfo> writePackage(const AttributedString& text, const fs::path& folder) {
    AttributedString renamed = text;
    std::set<std::string> taken{textFileName};
    std::optional<ErrorInfo> failure;
    text.enumerateAttribute(
        platform::AttributeName::attachment, fullRange(text),
        [&](const platform::AttributeValue* value, platform::TextRange run, bool& stop) {
            const auto* attachment = value ? std::get_if<platform::TextAttachment>(value) : nullptr;
            if (!attachment) return;
            platform::TextAttachment file = *attachment;
            file.fileName = packageFileName(attachment->fileName, taken);
            failure = writeFile(folder / file.fileName, file.contents);
            stop = failure.has_value();
            renamed.addAttribute(platform::AttributeName::attachment, file, run);
        });
    if (failure) return failure;
    return writeFile(folder / textFileName,
                     platform::writeRTF(renamed, platform::RTFAttachments::fileReferences));
}

// Makes a new empty folder next to `target` to build the package in. Unlike mkdtemp(),
// which makes folders only their owner may read, the umask decides, so the package ends up
// with the permissions of any other folder the user makes.
std::optional<ErrorInfo> makeTemporaryFolderBeside(const fs::path& target, fs::path& folder) {
    std::random_device random;
    for (;;) {
        folder = target.parent_path() /
                 ("." + target.filename().string() + "." + std::to_string(random()));
        if (::mkdir(folder.c_str(), 0777) == 0) return std::nullopt;
        if (errno != EEXIST)
            return posixError(errno, "Could not make a temporary folder beside", target);
    }
}

// Puts the finished package in place of `target`; afterwards `temporary` holds what was
// there before, if anything.
std::optional<ErrorInfo> moveIntoPlace(const fs::path& temporary, const fs::path& target) {
    // Exchanging keeps a complete package at the address at every moment.
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0)
        return std::nullopt;
    if (errno != ENOENT) return posixError(errno, "Could not replace", target);
    if (std::rename(temporary.c_str(), target.c_str()) != 0)
        return posixError(errno, "Could not move the package to", target);
    return std::nullopt;
}

} // namespace

platform::Data RTFData(const AttributedString& text) {
    return platform::writeRTF(text, platform::RTFAttachments::embedded);
}

platform::Data RTFDData(const AttributedString& text) {
    return RTFData(text);
}

std::optional<ErrorInfo> writeToRTFDAtURL(const AttributedString& text, const platform::URL& url) {
    if (!url.isFileURL())
        return ErrorInfo{
            platform::posixErrorDomain, EINVAL, "Not a file address: " + url.absoluteString(), {}};
    const fs::path target = url.path();
    fs::path temporary;
    if (auto failure = makeTemporaryFolderBeside(target, temporary)) return failure;
    std::optional<ErrorInfo> failure = writePackage(text, temporary);
    if (!failure) failure = moveIntoPlace(temporary, target);
    std::error_code ignored;
    fs::remove_all(temporary, ignored);
    return failure;
}

} // namespace OV
