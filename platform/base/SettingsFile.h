#pragma once

#include "platform/base/FileContents.h"
#include "platform/base/Value.h"

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The JSON file that keeps the stored values of a UserDefaults. Only UserDefaults uses it;
// it lives apart so that the disk side (file format, damaged files, atomic replacement)
// reads on its own.
//
// The file is a JSON object of key -> value in which every value reads back with its type:
// JSON's own types carry null, bool, integers, doubles (written with a fraction or an
// exponent, so they stay doubles), strings and arrays; the other kinds are objects with a
// single "$" key: {"$data": base64}, {"$date": ISO 8601}, {"$double": "nan" | "inf" |
// "-inf"} for what JSON numbers can't hold, and {"$dictionary": {...}} around a dictionary
// whose only key is one of these tags. Values nest at most 200 deep.
//
// Problems are written to the system log; none of them stops the program.
class SettingsFile {
public:
    explicit SettingsFile(std::string path) : path_(std::move(path)) {}
    SettingsFile(const SettingsFile& other) : path_(other.path_) {}
    SettingsFile& operator=(const SettingsFile& other) {
        path_ = other.path_;
        folderMade_ = false;
        return *this;
    }

    const std::string& path() const { return path_; }

    // The values in the file; none when there is no file. A file that can't be read as
    // settings (not JSON, not an object, a value that doesn't decode) is moved aside as
    // "<file>.damaged-<YYYYMMDD-HHMMSS>" and counts as none. Nullopt when the file is there
    // but can't be read at all: the caller must then not replace it.
    //
    // With `Damaged::keep` a damaged file stays where it is and answers nullopt too (with a
    // log line): the program reads the file again while a person may be editing it, and a
    // half-typed edit must neither cost the settings in use nor the person's text.
    // `Damaged::keepQuietly` does the same without the log line, for a caller that says
    // itself what it does about it.
    enum class Damaged { moveAside, keep, keepQuietly };
    // `wasDamaged`, when given, says whether the file was damaged.
    std::optional<Value::Dictionary> load(Damaged damaged = Damaged::moveAside,
                                          bool* wasDamaged = nullptr) const;

    // Replaces the file with the values so that a crash at any moment leaves either the old
    // or the new file: a temporary file in the same folder, flushed to the disk (unless
    // `flush` says otherwise), renamed over the old one. The folder is made when missing
    // (mode 0700), the file is the user's alone (0600). False (and a log line) on failure.
    // The folder is made by the first save only (and again when a save finds it gone):
    // the state file is written several times a minute.
    bool save(const Value::Dictionary& values, FileFlush flush = FileFlush::toDisk) const;

    // Makes the file's folder and its missing parents (0700); false when it can't.
    bool makeFolder() const;

    // The file's text and back, without the file. Decoding answers nullopt for a text that
    // is no settings file, and says why in `problem` when given.
    static std::optional<Value::Dictionary> decode(std::string_view text,
                                                   const char** problem = nullptr);
    static std::string encode(const Value::Dictionary& values);

private:
    std::string path_;
    // The folder was made (or found) by this instance; saves skip making it again.
    mutable std::atomic<bool> folderMade_{false};
};

} // namespace platform
