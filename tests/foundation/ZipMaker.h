/*
 * Collects entries through chained calls and writes them all to one archive in write(). file,
 * folder and link each append an Entry, and mode changes the entry added last. write truncates the
 * target, adds the entries in order, sets each one's Unix attributes and compression, and reports
 * any libzip failure to the running test through ADD_FAILURE before returning false.
 */
#pragma once

// Writes zip archives for tests with libzip, including entries no honest archiver makes
// ("../x", "/abs", symbolic links):
//
//     ZipMaker zip;
//     zip.file("a/b.txt", "bytes").mode(0755).folder("empty/").link("l", "/etc");
//     ASSERT_TRUE(zip.write(path));

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zip.h>

class ZipMaker {
public:
    // `stored` keeps the bytes uncompressed, so that a test can find and damage them.
    ZipMaker& file(const std::string& name, const std::string& contents, bool stored = false) {
        // A mode of 0 means no external attributes are written for the entry, so libzip's defaults
        // stay.
        entries_.push_back({name, contents, Kind::file, stored, 0});
        return *this;
    }
    ZipMaker& folder(const std::string& name) {
        entries_.push_back({name, "", Kind::folder, false, 0});
        return *this;
    }
    // Unix permission bits of the entry added last.
    ZipMaker& mode(unsigned bits) {
        // Adds the regular-file type bits, so mode(0755) stores 0100755.
        entries_.back().mode = S_IFREG | bits;
        return *this;
    }
    ZipMaker& link(const std::string& name, const std::string& target) {
        // A link keeps its target as its contents, which become the entry's data; the S_IFLNK type
        // in the attributes is what marks it as a symbolic link.
        entries_.push_back({name, target, Kind::link, false, S_IFLNK | 0777});
        return *this;
    }

    bool write(const std::string& path) const {
        int failure = 0;
        // ZIP_TRUNCATE discards any archive already at the path, so the result holds exactly the
        // listed entries.
        zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &failure);
        if (!archive) {
            ADD_FAILURE() << "zip_open " << path << " failed: " << failure;
            return false;
        }
        for (const auto& entry : entries_) {
            zip_int64_t index;
            if (entry.kind == Kind::folder) {
                index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
            } else {
                // With freep 0 the source reads the entry's bytes in place without taking them, so
                // entries_ must stay unchanged until zip_close, where libzip reads the data.
                zip_source_t* source =
                    zip_source_buffer(archive, entry.contents.data(), entry.contents.size(), 0);
                index = source ? zip_file_add(archive, entry.name.c_str(), source,
                                              ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE)
                               : -1;
                // A source that zip_file_add refused is still ours and is freed here; once added,
                // the archive owns it.
                if (index < 0 && source) zip_source_free(source);
            }
            if (index < 0) {
                ADD_FAILURE() << "can't add " << entry.name << ": " << zip_strerror(archive);
                zip_discard(archive);
                return false;
            }
            // Unix mode bits go in the upper 16 bits of the external attributes, e.g. 0120777
            // shifted left by 16 for a link.
            if (entry.mode)
                zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                                 zip_uint32_t(entry.mode) << 16);
            if (entry.stored)
                zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        }
        // zip_close writes the file; when it fails the archive is still open and is discarded to
        // release it.
        if (zip_close(archive) != 0) {
            ADD_FAILURE() << "zip_close " << path << ": " << zip_strerror(archive);
            zip_discard(archive);
            return false;
        }
        return true;
    }

private:
    enum class Kind { file, folder, link };
    struct Entry {
        std::string name;
        std::string contents;
        Kind kind;
        bool stored;
        unsigned mode;
    };
    std::vector<Entry> entries_;
};
