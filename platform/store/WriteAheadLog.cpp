#include "platform/store/WriteAheadLog.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sqlite3.h>
#include <utility>

namespace platform::store {

namespace {

constexpr std::size_t headerSize = 32;
constexpr std::size_t frameHeaderSize = 24;

std::uint32_t bigEndian32(const unsigned char* bytes) {
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
           std::uint32_t(bytes[2]) << 8 | bytes[3];
}

std::uint32_t littleEndian32(const unsigned char* bytes) {
    return std::uint32_t(bytes[3]) << 24 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[1]) << 8 | bytes[0];
}

// A page size SQLite can write (a power of two from 512 to 65536): the header's is trusted
// only then, and a lost header's is guessed among these.
bool isPageSize(std::uint32_t size) {
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

using Checksum = std::pair<std::uint32_t, std::uint32_t>;
using Salts = std::pair<std::uint32_t, std::uint32_t>;

// SQLite's log checksum: over pairs of 32-bit words, in the byte order the log's magic
// number names, continuing from `sum`.
Checksum checksum(const unsigned char* bytes, std::size_t length, bool bigEndianWords,
                  Checksum sum) {
    auto [s0, s1] = sum;
    for (std::size_t at = 0; at + 8 <= length; at += 8) {
        const std::uint32_t x0 =
            bigEndianWords ? bigEndian32(bytes + at) : littleEndian32(bytes + at);
        const std::uint32_t x1 =
            bigEndianWords ? bigEndian32(bytes + at + 4) : littleEndian32(bytes + at + 4);
        s0 += x0 + s1;
        s1 += x1 + s0;
    }
    return {s0, s1};
}

std::uint32_t wordAt(const unsigned char* bytes, bool bigEndianWords) {
    return bigEndianWords ? bigEndian32(bytes) : littleEndian32(bytes);
}

// The checksum a frame's must have started from to end at the one it records: the sum run
// backwards (each of its steps can be undone) over the page, then the frame header's first
// eight bytes.
Checksum seedOf(const unsigned char* frame, std::uint32_t pageSize, bool bigEndianWords,
                Checksum recorded) {
    // Plain variables, not a structured binding: the lambda captures them.
    std::uint32_t s0 = recorded.first;
    std::uint32_t s1 = recorded.second;
    auto undo = [&](const unsigned char* pair) {
        s1 -= wordAt(pair + 4, bigEndianWords) + s0;
        s0 -= wordAt(pair, bigEndianWords) + s1;
    };
    for (std::size_t at = 24 + std::size_t(pageSize); at > 24; at -= 8)
        undo(frame + at - 8);
    undo(frame);
    return {s0, s1};
}

// Whether `seed` is the checksum of some log header of this page size, word order and salts:
// the header's words are known but for its checkpoint number, and one sum of the checksum
// doesn't depend on that number, so that sum must match.
bool isHeaderChecksum(Checksum seed, std::uint32_t pageSize, bool bigEndianWords,
                      const unsigned char* salts) {
    unsigned char known[16] = {};
    const std::uint32_t words[] = {bigEndianWords ? 0x377f0683u : 0x377f0682u, 3007000u, pageSize};
    for (int word = 0; word < 3; ++word)
        for (int byte = 0; byte < 4; ++byte)
            known[word * 4 + byte] = std::uint8_t(words[word] >> (24 - 8 * byte));
    auto [b0, b1] = seed;
    b1 -= wordAt(salts + 4, bigEndianWords) + b0;
    b0 -= wordAt(salts, bigEndianWords) + b1;
    const auto [a0, a1] = checksum(known, 8, bigEndianWords, {0, 0});
    return b0 == a0 + wordAt(known + 8, bigEndianWords) + a1;
}

// A recorded checksum, and the salts (next): big-endian whatever word order the checksums use.
Checksum storedChecksum(const unsigned char* bytes) {
    return {bigEndian32(bytes), bigEndian32(bytes + 4)};
}

Salts saltsAt(const unsigned char* bytes) {
    return {bigEndian32(bytes), bigEndian32(bytes + 4)};
}

// One way of reading the frames: a page size, a word order for the checksums, the salts
// the current frames carry and the checksum that seeds the first one.
struct Reading {
    std::uint32_t pageSize;
    bool bigEndianWords;
    Salts salts;
    Checksum seed;
    // The header is lost: the first frame is checked against any header it could have had.
    bool headerLost = false;
};

// What one Reading makes of the frames; with the header lost, the Reading under which most
// frames hold is taken.
struct Scan {
    struct Frame {
        std::uint32_t page;
        std::uint32_t databasePages; // of a commit frame; 0 for the others
        bool trusted;
        bool current; // carries the log's salts: not a frame of an older generation
    };
    std::vector<Frame> frames;
    std::size_t trusted = 0;
    // The bytes after the last whole frame, and whether they carry the log's salts (or are
    // too few to tell).
    std::uint64_t partial = 0;
    bool partialIsCurrent = false;
};

// Checks every whole frame in order under one Reading, each checksum going on from the
// previous frame's, and notes the torn bytes after them.
Scan scan(std::ifstream& file, std::uint64_t size, const Reading& reading) {
    Scan result;
    const std::uint64_t frameSize = frameHeaderSize + reading.pageSize;
    const std::uint64_t count = size < headerSize ? 0 : (size - headerSize) / frameSize;
    result.partial = size < headerSize ? 0 : (size - headerSize) % frameSize;
    std::vector<unsigned char> frame(frameSize);
    Checksum seed = reading.seed;
    file.clear();
    file.seekg(std::streamoff(headerSize));
    for (std::uint64_t index = 0; index < count; ++index) {
        if (!file.read(reinterpret_cast<char*>(frame.data()), std::streamsize(frameSize))) break;
        const std::uint32_t page = bigEndian32(frame.data());
        const bool current = saltsAt(frame.data() + 8) == reading.salts;
        Checksum sum = checksum(frame.data(), 8, reading.bigEndianWords, seed);
        sum =
            checksum(frame.data() + frameHeaderSize, reading.pageSize, reading.bigEndianWords, sum);
        const bool sumHolds =
            index == 0 && reading.headerLost
                ? isHeaderChecksum(seedOf(frame.data(), reading.pageSize, reading.bigEndianWords,
                                          storedChecksum(frame.data() + 16)),
                                   reading.pageSize, reading.bigEndianWords, frame.data() + 8)
                : sum == storedChecksum(frame.data() + 16);
        const bool trusted = page != 0 && current && sumHolds;
        result.frames.push_back({page, bigEndian32(frame.data() + 4), trusted, current});
        result.trusted += trusted;
        // The next frame's checksum goes on from the one this frame records, whatever
        // became of this frame's page.
        seed = storedChecksum(frame.data() + 16);
    }
    if (result.partial >= 16) {
        file.clear();
        file.seekg(std::streamoff(headerSize + count * frameSize));
        unsigned char head[16];
        result.partialIsCurrent =
            file.read(reinterpret_cast<char*>(head), 16) && saltsAt(head + 8) == reading.salts;
    } else {
        result.partialIsCurrent = result.partial > 0;
    }
    return result;
}

// The salts most frames carry: those of the current generation, when the header that
// should say so can't be read.
Salts commonSalts(std::ifstream& file, std::uint64_t size, std::uint32_t pageSize) {
    std::map<Salts, std::size_t> seen;
    const std::uint64_t frameSize = frameHeaderSize + pageSize;
    for (std::uint64_t at = headerSize; at + frameSize <= size; at += frameSize) {
        unsigned char head[16];
        file.clear();
        file.seekg(std::streamoff(at));
        if (!file.read(reinterpret_cast<char*>(head), 16)) break;
        ++seen[saltsAt(head + 8)];
    }
    Salts best{};
    std::size_t most = 0;
    for (const auto& [salts, count] : seen)
        if (count > most) {
            best = salts;
            most = count;
        }
    return best;
}

// The number of committed frames the log's index (the -shm file) records for the log of
// these header salts; nullopt when there is no index, or it is not one of that log.
std::optional<std::uint32_t> indexedFrames(const std::string& indexPath,
                                           const unsigned char* logSalts) {
    // The index header, twice (the copies agree unless a write of them was cut): version,
    // padding, change counter, flags, page size, last committed frame, page count, frame
    // checksum, then the log's salts as its header holds them, and a checksum; in the
    // machine's byte order.
    constexpr std::size_t headerSize = 48;
    unsigned char index[2 * headerSize];
    std::ifstream file(indexPath, std::ios::binary);
    if (!file.read(reinterpret_cast<char*>(index), sizeof index)) return std::nullopt;
    if (std::memcmp(index, index + headerSize, headerSize) != 0) return std::nullopt;
    std::uint32_t version, lastFrame;
    std::memcpy(&version, index, 4);
    std::memcpy(&lastFrame, index + 16, 4);
    if (version != 3007000 || index[12] != 1 || std::memcmp(index + 32, logSalts, 8) != 0)
        return std::nullopt;
    return lastFrame;
}

// A store file opened for reading through SQLite's own file layer. POSIX record locks belong
// to the process: closing any descriptor of a file ends every lock the process holds on it,
// those of its SQLite connections too, and another program that then opens and closes the
// store takes it for unused and deletes its log under them. SQLite keeps a descriptor it
// closes open until its connections' locks on the file go.
class SQLiteFileReading {
public:
    // SQLite's file layer reads parameters after a name's end: there are none.
    explicit SQLiteFileReading(const std::string& path)
        : name_(path + std::string(2, '\0')), vfs_(sqlite3_vfs_find(nullptr)) {
        if (!vfs_) return;
        storage_.resize((std::size_t(vfs_->szOsFile) + sizeof(std::max_align_t) - 1) /
                        sizeof(std::max_align_t));
        int flags = 0;
        if (vfs_->xOpen(vfs_, name_.c_str(), file(), SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB,
                        &flags) != SQLITE_OK &&
            file()->pMethods) {
            file()->pMethods->xClose(file());
            file()->pMethods = nullptr;
        }
    }
    ~SQLiteFileReading() {
        if (isOpen()) file()->pMethods->xClose(file());
    }
    SQLiteFileReading(const SQLiteFileReading&) = delete;
    SQLiteFileReading& operator=(const SQLiteFileReading&) = delete;

    bool isOpen() { return !storage_.empty() && file()->pMethods; }
    // Whether all `count` bytes at `offset` were read.
    bool read(void* bytes, int count, std::int64_t offset) {
        return isOpen() && file()->pMethods->xRead(file(), bytes, count, offset) == SQLITE_OK;
    }
    std::optional<std::uint64_t> size() {
        sqlite3_int64 bytes = 0;
        if (!isOpen() || file()->pMethods->xFileSize(file(), &bytes) != SQLITE_OK) return {};
        return std::uint64_t(bytes);
    }

private:
    sqlite3_file* file() { return reinterpret_cast<sqlite3_file*>(storage_.data()); }

    const std::string name_; // outlives the open file, as SQLite wants
    sqlite3_vfs* const vfs_;
    std::vector<std::max_align_t> storage_; // zeroed: no methods until opened
};

// What the log's header says, and whether it holds (a known magic number and format, a
// possible page size, its own checksum right).
struct LogHeader {
    bool knownMagic;
    bool bigEndianWords;
    std::uint32_t pageSize;
    Checksum storedSum;
    bool holds;
};

LogHeader readHeader(const unsigned char* header) {
    const std::uint32_t magic = bigEndian32(header);
    LogHeader result{};
    result.knownMagic = magic == 0x377f0682 || magic == 0x377f0683;
    result.bigEndianWords = magic & 1;
    result.pageSize = bigEndian32(header + 8);
    result.storedSum = storedChecksum(header + 24);
    result.holds = result.knownMagic && bigEndian32(header + 4) == 3007000 &&
                   isPageSize(result.pageSize) &&
                   checksum(header, 24, result.bigEndianWords, {0, 0}) == result.storedSum;
    return result;
}

// The header is lost: tries the page sizes and word orders the frames may have been written
// with, and keeps the reading under which most frames hold; its page size in `pageSize`.
Scan scanWithoutHeader(std::ifstream& file, std::uint64_t size, const LogHeader& header,
                       std::uint32_t storePageSize, std::uint32_t& pageSize) {
    std::vector<std::uint32_t> sizes;
    for (std::uint32_t candidate :
         {storePageSize, header.pageSize, 4096u, 1024u, 2048u, 8192u, 16384u, 32768u, 65536u, 512u})
        if (isPageSize(candidate) &&
            std::find(sizes.begin(), sizes.end(), candidate) == sizes.end())
            sizes.push_back(candidate);
    Scan best;
    bool found = false;
    for (std::uint32_t candidate : sizes) {
        const Salts salts = commonSalts(file, size, candidate);
        for (bool order : {false, true}) {
            if (header.knownMagic && order != header.bigEndianWords) continue;
            Scan scanned = scan(file, size, {candidate, order, salts, header.storedSum, true});
            if (!found || scanned.trusted > best.trusted) {
                best = std::move(scanned);
                pageSize = candidate;
                found = true;
            }
        }
    }
    return best;
}

// Where the frames commit and where they break.
struct Commits {
    // The first frame that doesn't hold, after an unbroken run of good frames from the first
    // (0 when the header fails).
    std::size_t firstBreak = 0;
    // What SQLite reads: that run up to its last commit; nothing at all when the header fails.
    std::size_t sqliteKeeps = 0;
    // The frames up to the last good commit frame, and up to the last frame that doesn't hold
    // and belongs to the log's generation.
    std::size_t lastCommit = 0;
    std::size_t lastUnreadable = 0;
    bool committedBeyondBreak = false;
};

Commits commitsOf(const Scan& scanned, bool headerHolds) {
    Commits commits;
    if (headerHolds)
        while (commits.firstBreak < scanned.frames.size() &&
               scanned.frames[commits.firstBreak].trusted) {
            if (scanned.frames[commits.firstBreak].databasePages)
                commits.sqliteKeeps = commits.firstBreak + 1;
            ++commits.firstBreak;
        }
    for (std::size_t index = 0; index < scanned.frames.size(); ++index) {
        const Scan::Frame& frame = scanned.frames[index];
        if (frame.trusted && frame.databasePages) {
            commits.lastCommit = index + 1;
            if (index >= commits.firstBreak) commits.committedBeyondBreak = true;
        }
        // A frame of an older generation was folded into the store file before the log
        // started again; without a header, no frame can be told to be one.
        if (!frame.trusted && (frame.current || !headerHolds)) commits.lastUnreadable = index + 1;
    }
    return commits;
}

} // namespace

WriteAheadLog WriteAheadLog::read(const std::string& storePath, std::uint32_t storePageSize,
                                  bool withIndex) {
    WriteAheadLog log;
    const std::string path = storePath + "-wal";
    log.path_ = path;
    std::error_code failure;
    log.size_ = std::filesystem::file_size(path, failure);
    if (failure || log.size_ == 0) {
        log.size_ = 0;
        return log;
    }
    std::ifstream file(path, std::ios::binary);
    unsigned char bytes[headerSize] = {};
    if (log.size_ < headerSize || !file.read(reinterpret_cast<char*>(bytes), headerSize)) {
        log.damage_ = "its write-ahead log is cut short in its header";
        log.unreadable_ = true;
        return log;
    }
    const LogHeader header = readHeader(bytes);

    Scan best;
    if (header.holds) {
        log.pageSize_ = header.pageSize;
        best = scan(file, log.size_,
                    {header.pageSize, header.bigEndianWords, saltsAt(bytes + 16),
                     storedChecksum(bytes + 24)});
    } else {
        best = scanWithoutHeader(file, log.size_, header, storePageSize, log.pageSize_);
    }
    log.frames_.reserve(best.frames.size());
    for (const Scan::Frame& frame : best.frames)
        log.frames_.push_back({frame.page, frame.databasePages, frame.trusted});

    const Commits commits = commitsOf(best, header.holds);
    log.sqliteKeeps_ = commits.sqliteKeeps;
    log.lastCommit_ = commits.lastCommit;
    const std::optional<std::uint32_t> indexed =
        header.holds && withIndex ? indexedFrames(storePath + "-shm", bytes + 16) : std::nullopt;
    const bool cut = indexed ? best.frames.size() < *indexed
                             : best.partial > 0 && (best.partialIsCurrent || !header.holds);
    if (!header.holds && log.size_ > headerSize)
        log.damage_ = "the header of its write-ahead log is damaged";
    else if (commits.committedBeyondBreak)
        log.damage_ = "its write-ahead log is damaged at frame " +
                      std::to_string(commits.firstBreak + 1) + " of " +
                      std::to_string(best.frames.size());
    else if (cut)
        log.damage_ = "its write-ahead log is cut short";
    log.unreadable_ = log.isDamaged() && (cut || commits.lastUnreadable > log.lastCommit_);
    return log;
}

std::size_t WriteAheadLog::recoverableFrames() const {
    std::size_t count = 0;
    for (std::size_t index = 0; index < lastCommit_; ++index)
        count += frames_[index].trusted;
    return count;
}

std::uint32_t WriteAheadLog::pagesAsSQLiteReads() const {
    return sqliteKeeps_ ? frames_[sqliteKeeps_ - 1].databasePages : 0;
}

bool WriteAheadLog::sqliteReadsPage(std::uint32_t page) const {
    return std::any_of(frames_.begin(), frames_.begin() + std::ptrdiff_t(sqliteKeeps_),
                       [page](const Frame& frame) { return frame.page == page; });
}

bool WriteAheadLog::applyTo(const std::string& storeCopy, bool asSQLiteWould) const {
    const std::size_t limit = asSQLiteWould ? sqliteKeeps_ : lastCommit_;
    if (limit == 0) return true;
    std::ifstream log(path_, std::ios::binary);
    std::fstream store(storeCopy, std::ios::in | std::ios::out | std::ios::binary);
    if (!log || !store) return false;
    const std::uint64_t frameSize = frameHeaderSize + pageSize_;
    std::vector<char> page(pageSize_);
    for (std::size_t index = 0; index < limit; ++index) {
        const Frame& frame = frames_[index];
        if (!frame.trusted) continue;
        log.seekg(std::streamoff(headerSize + index * frameSize + frameHeaderSize));
        if (!log.read(page.data(), std::streamsize(pageSize_))) return false;
        store.seekp(std::streamoff(std::uint64_t(frame.page - 1) * pageSize_));
        if (!store.write(page.data(), std::streamsize(pageSize_))) return false;
    }
    store.flush();
    return bool(store);
}

std::string storeFileShortfall(const std::string& storePath) {
    SQLiteFileReading file(storePath);
    unsigned char header[100] = {};
    if (!file.read(header, sizeof header, 0)) return {};
    const std::uint32_t stored = std::uint32_t(header[16]) << 8 | header[17];
    const std::uint32_t pageSize = stored == 1 ? 65536 : stored;
    if (std::memcmp(header, "SQLite format 3", 16) != 0 || !isPageSize(pageSize)) return {};
    // The log before the file's size: a checkpoint under way only adds to the file what the
    // log holds, and empties the log only once the file holds it all.
    const WriteAheadLog log = WriteAheadLog::read(storePath, pageSize, false);
    const std::optional<std::uint64_t> fileSize = file.size();
    if (!fileSize) return {};
    const std::uint64_t size = *fileSize;
    const std::uint64_t wholePages = size / pageSize;
    // The header's count holds when it was written with the change it counts.
    const std::uint32_t headerPages = bigEndian32(header + 28);
    const bool headerCounts = headerPages != 0 && std::memcmp(header + 24, header + 92, 4) == 0;
    std::uint64_t needed = log.pagesAsSQLiteReads();
    if (needed == 0) needed = headerCounts ? headerPages : (size + pageSize - 1) / pageSize;
    for (std::uint64_t page = wholePages + 1; page <= needed; ++page)
        if (!log.sqliteReadsPage(std::uint32_t(page)))
            return "it is cut short " +
                   (size % pageSize ? "within page " + std::to_string(wholePages + 1)
                                    : "after page " + std::to_string(wholePages)) +
                   " of its " + std::to_string(needed);
    return {};
}

} // namespace platform::store
