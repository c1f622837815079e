#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::store {

// A store file's write-ahead log ("<file>-wal"), read on its own, without SQLite, with the
// log's index ("<file>-shm") where it is readable.
//
// SQLite trusts a log only up to its first frame that fails its checksum, and a log whose
// header fails has no frames at all for it; what lies beyond is silently ignored, and the
// next writer overwrites it. That is right after a crash in the middle of a write, when
// the frames beyond were never committed, and wrong when the log was damaged afterwards:
// committed saves beyond the damage are then lost without a word. So before SQLite opens
// a store, its log is read here: every frame whose own checksum holds (seeded by the
// checksum its predecessor records, so one bad frame doesn't condemn the ones after it)
// is known, and a log where SQLite would drop committed frames, whose header is unreadable,
// or that is cut short counts as damaged. Cut short means: holding fewer frames than its
// index says were committed; without a readable index of the same log, ending in
// part of a frame. (A frame torn by a crash while it was written was never committed: with
// the index, that is told apart from a cut.) applyTo() then writes every frame that can
// be trusted into a copy of the store file, so nothing it holds is lost.
class WriteAheadLog {
public:
    // Reads the log of the store file at `storePath`. `storePageSize` is the page size the
    // store file's header records (0 when unknown): the log's own header says it, unless
    // that header is what was damaged. Without `withIndex` the index is not read (a log
    // then counts as cut short only when it ends in part of a frame): the index is SQLite's
    // shared memory, and while a connection of this process has it open, closing a
    // descriptor of it opened here would end every lock the process holds on it.
    static WriteAheadLog read(const std::string& storePath, std::uint32_t storePageSize,
                              bool withIndex = true);

    // Whether a log file is there with anything in it.
    bool exists() const { return size_ > 0; }
    // Whether SQLite, reading the log, would lose saves it holds (see above).
    bool isDamaged() const { return !damage_.empty(); }
    // Why it counts as damaged, in words for the log and the user; empty when it doesn't.
    const std::string& damage() const { return damage_; }
    // Whether some of the log can't be read at all (an unreadable header or frames, a cut),
    // so saves it held may be lost with no trace to count them by.
    bool hasUnreadableParts() const { return unreadable_; }

    std::uint32_t pageSize() const { return pageSize_; }
    // Frames SQLite itself would use, and frames applyTo() writes.
    std::size_t framesSQLiteKeeps() const { return sqliteKeeps_; }
    std::size_t recoverableFrames() const;

    // The store's size in pages as of the last commit SQLite reads from the log; 0 when it
    // reads none.
    std::uint32_t pagesAsSQLiteReads() const;
    // Whether a frame SQLite reads holds `page`.
    bool sqliteReadsPage(std::uint32_t page) const;

    // Writes the frames that can be trusted (whole, of the log's current generation, and
    // followed by a commit), oldest first, into the store file copy at `storeCopy`; with
    // `asSQLiteWould`, only those SQLite itself would use. False when it can't write.
    bool applyTo(const std::string& storeCopy, bool asSQLiteWould) const;

private:
    struct Frame {
        std::uint32_t page = 0;
        std::uint32_t databasePages = 0; // of a commit: the store's size after it; else 0
        bool trusted = false;            // its own checksum holds and its salts are the log's
    };

    std::string path_;
    std::uint64_t size_ = 0;
    std::uint32_t pageSize_ = 0;
    std::vector<Frame> frames_;
    std::size_t sqliteKeeps_ = 0; // frames up to SQLite's last commit
    std::size_t lastCommit_ = 0;  // one past the last trusted commit frame
    std::string damage_;
    bool unreadable_ = false;
};

// What the store file at `storePath` lacks of the pages the store reads from it (those its log
// holds aside), in words for the log and the user; empty when it lacks none, or when its
// header is not one this can read (SQLite then says what is wrong). SQLite counts a part of
// a page at the file's end as a page and reads its missing bytes as zeros, so a file cut
// short by less than a page would otherwise pass for sound; the pages a file needs are as
// many as the last commit in its log records, else as its header records, else as its size
// makes. A file longer than that is sound. It may be asked while a connection of this
// process has the store open: the file is read through SQLite's own file layer and the
// index not at all, so the locks that connection holds stay.
std::string storeFileShortfall(const std::string& storePath);

} // namespace platform::store
