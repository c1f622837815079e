#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Marks set before work that may kill the process (a decoder fed a hostile file) and
// cleared after it, so that the next start knows which work never finished. They are set
// and cleared many times a minute, so they don't go through the state file (replaced as a
// whole at each write) but into a small file of their own, written in place:
//
//     auto marks = platform::CrashMarks::atPath(folder + "/State.cache-marks");
//     for (auto& name : marks->leftOver()) rememberAsBad(name);   // the last run died there
//     marks->clearLeftOver();
//     auto slot = marks->set(clipping.localID());
//     decode(clipping);                                          // may crash
//     marks->clear(slot);
//
// The file is a row of fixed slots of `slotSize` bytes, one per mark held at the same
// moment; a slot holds its name ended by a NUL, a free slot begins with a NUL. Setting or
// clearing a mark is one pwrite() into its slot: no rename, no new file.
//
// One process has one instance per path, kept open for its life. Every member may be called from
// any thread.
class CrashMarks {
public:
    static constexpr std::size_t slotSize = 256;
    // The longest name a slot holds.
    static constexpr std::size_t maxNameLength = slotSize - 1;

    // The marks file at `path`, opened (made 0600, its folder 0700, when missing) at the first
    // call for that path; in memory only when `path` is empty or the file can't be opened
    // (logged).
    static std::shared_ptr<CrashMarks> atPath(const std::string& path);
    ~CrashMarks();
    CrashMarks(const CrashMarks&) = delete;
    CrashMarks& operator=(const CrashMarks&) = delete;

    const std::string& path() const { return path_; }
    // Whether marks reach a file (else they are kept in memory only).
    bool isBackedByFile() const { return fd_ >= 0; }

    // The marks the file at `path` holds now, as a new run would find them; none without a
    // file.
    static std::vector<std::string> marksInFile(const std::string& path);

    // The marks the file held when it was opened: work of an earlier run that never ended.
    std::vector<std::string> leftOver() const;
    // Forgets the left-over marks, in the file too. Call it once they are kept elsewhere.
    void clearLeftOver();

    // Sets a mark and answers its slot for clear(); nullopt when it can't reach the file (the
    // file didn't open, or the write failed: logged), or the name is empty or longer than
    // maxNameLength: the caller must then guard the work another way.
    std::optional<std::size_t> set(std::string_view name);
    void clear(std::size_t slot);
    // The marks set now, in slot order.
    std::vector<std::string> current() const;

private:
    explicit CrashMarks(std::string path);
    static std::vector<std::string> readSlots(int fd, const std::string& path);
    bool writeSlot(std::size_t slot, std::string_view bytes);

    const std::string path_;
    int fd_ = -1;
    mutable std::mutex mutex_;
    std::vector<std::string> leftOver_;
    // The name in each slot of the file; empty for a free slot.
    std::vector<std::string> slots_;
};

} // namespace platform
