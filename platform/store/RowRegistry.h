#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace platform::store {

class ManagedObject;

// The objects of one entity that a context holds, by row id (inside platform/store only).
// An open-addressing table with linear probing: registering the objects of a fetch of
// 100,000 rows costs no allocation per object, and walking them is a walk of one array.
//
// The objects a save inserted get consecutive rows: they are kept as a run instead, an
// array indexed by row, which costs a save no hashing and a third of the table's memory.
//
// Slot pointers stay valid until the next insertion (which may grow the table) or erasure.
class RowRegistry {
public:
    using Object = std::weak_ptr<ManagedObject>;

    // The slot of `row`, or null.
    const Object* find(std::int64_t row) const {
        if (const Run* run = runOf(row)) {
            std::size_t at = std::size_t(row - run->first);
            return run->present[at] ? &run->objects[at] : nullptr;
        }
        if (size_ == 0) return nullptr;
        for (std::size_t at = home(row);; at = (at + 1) & mask()) {
            if (slots_[at].row == row) return &slots_[at].object;
            if (slots_[at].row == empty) return nullptr;
        }
    }
    Object* find(std::int64_t row) { return const_cast<Object*>(std::as_const(*this).find(row)); }

    // The slot of `row`, and whether it was just made (empty).
    std::pair<Object*, bool> tryEmplace(std::int64_t row) {
        if (Run* run = runOf(row)) {
            std::size_t at = std::size_t(row - run->first);
            if (run->present[at]) return {&run->objects[at], false};
            run->present[at] = true;
            ++run->count;
            ++runSize_;
            return {&run->objects[at], true};
        }
        if ((size_ + 1) * 4 > slots_.size() * 3) grow();
        std::size_t at = home(row);
        for (; slots_[at].row != empty; at = (at + 1) & mask())
            if (slots_[at].row == row) return {&slots_[at].object, false};
        slots_[at].row = row;
        ++size_;
        return {&slots_[at].object, true};
    }

    // Room for `count` more entries without growing.
    void reserve(std::size_t count) {
        std::size_t length = std::max<std::size_t>(slots_.size(), 16);
        while ((size_ + count) * 4 > length * 3)
            length *= 2;
        if (length != slots_.size()) rebuild(length);
    }

    // The slots of rows first to first + count - 1 (none of them registered yet, and above
    // every row of the runs made before), to be filled; null when one of those rows is
    // registered already or the rows are out of order, so that the caller adds one by one.
    Object* addRun(std::int64_t first, std::size_t count) {
        if (count == 0 || (!runs_.empty() &&
                           first < runs_.back().first + std::int64_t(runs_.back().objects.size())))
            return nullptr;
        if (size_ != 0)
            for (std::int64_t row = first; row < first + std::int64_t(count); ++row)
                if (find(row)) return nullptr;
        Run& run = runs_.emplace_back();
        run.first = first;
        run.objects.resize(count);
        run.present.assign(count, true);
        run.count = count;
        runSize_ += count;
        return run.objects.data();
    }

    // An empty run for rows first to first + count - 1 (none of them registered yet, and
    // above every row of the runs made before), filled by tryEmplace(): the objects of a
    // fetch whose rows lie close together, registered without hashing in an array a third
    // the table's size. False when the rows don't fit, so that the caller uses the table.
    bool addEmptyRun(std::int64_t first, std::size_t count) {
        if (count == 0 || (!runs_.empty() &&
                           first < runs_.back().first + std::int64_t(runs_.back().objects.size())))
            return false;
        if (size_ != 0)
            for (std::int64_t row = first; row < first + std::int64_t(count); ++row)
                if (find(row)) return false;
        Run& run = runs_.emplace_back();
        run.first = first;
        run.objects.resize(count);
        run.present.assign(count, false);
        return true;
    }

    // Removes `row`; shifts the entries after it back so that no probe sequence breaks.
    void erase(std::int64_t row) {
        if (Run* run = runOf(row)) {
            eraseInRun(*run, std::size_t(row - run->first));
            return;
        }
        if (size_ == 0) return;
        std::size_t at = home(row);
        while (slots_[at].row != row) {
            if (slots_[at].row == empty) return;
            at = (at + 1) & mask();
        }
        --size_;
        for (std::size_t next = (at + 1) & mask(); slots_[next].row != empty;
             next = (next + 1) & mask()) {
            // An entry may fill the hole when its home is not strictly between hole and it.
            std::size_t ideal = home(slots_[next].row);
            if (((next - ideal) & mask()) >= ((next - at) & mask())) {
                slots_[at] = std::move(slots_[next]);
                at = next;
            }
        }
        slots_[at] = Slot();
    }

    // Keeps the entries for which keep(row, object) holds. A run left mostly empty moves
    // its entries into the table.
    template <class Keep> void retain(Keep keep) {
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots_.size()));
        size_ = 0;
        for (Slot& slot : old)
            if (slot.row != empty && keep(slot.row, slot.object))
                *tryEmplace(slot.row).first = std::move(slot.object);
        std::vector<Run> runs = std::exchange(runs_, {});
        runSize_ = 0;
        for (Run& run : runs) {
            for (std::size_t at = 0; at < run.objects.size(); ++at)
                if (run.present[at] && !keep(run.first + std::int64_t(at), run.objects[at])) {
                    run.present[at] = false;
                    run.objects[at].reset();
                    --run.count;
                }
            if (run.count == 0) continue;
            if (run.count * 4 >= run.objects.size()) {
                runSize_ += run.count;
                runs_.push_back(std::move(run));
                continue;
            }
            for (std::size_t at = 0; at < run.objects.size(); ++at)
                if (run.present[at])
                    *tryEmplace(run.first + std::int64_t(at)).first = std::move(run.objects[at]);
        }
    }

    template <class Visit> void forEach(Visit visit) const {
        for (const Slot& slot : slots_)
            if (slot.row != empty) visit(slot.row, slot.object);
        for (const Run& run : runs_)
            for (std::size_t at = 0; at < run.objects.size(); ++at)
                if (run.present[at]) visit(run.first + std::int64_t(at), run.objects[at]);
    }

    std::size_t size() const { return size_ + runSize_; }
    void clear() {
        slots_.clear();
        size_ = 0;
        runs_.clear();
        runSize_ = 0;
    }

private:
    // No row id is this: stored rows count up from 1, temporary ones down from -1.
    static constexpr std::int64_t empty = std::numeric_limits<std::int64_t>::min();

    struct Slot {
        std::int64_t row = empty;
        Object object;
    };
    // Rows first to first + objects.size() - 1; `present` says which are registered.
    struct Run {
        std::int64_t first = 0;
        std::vector<Object> objects;
        std::vector<bool> present;
        std::size_t count = 0;
    };

    // The run whose rows include `row`, or null. Runs are few and ordered by row.
    const Run* runOf(std::int64_t row) const {
        auto after = std::upper_bound(runs_.begin(), runs_.end(), row,
                                      [](std::int64_t r, const Run& run) { return r < run.first; });
        if (after == runs_.begin()) return nullptr;
        const Run& run = *(after - 1);
        return row - run.first < std::int64_t(run.objects.size()) ? &run : nullptr;
    }
    Run* runOf(std::int64_t row) { return const_cast<Run*>(std::as_const(*this).runOf(row)); }
    void eraseInRun(Run& run, std::size_t at) {
        if (!run.present[at]) return;
        run.present[at] = false;
        run.objects[at].reset();
        --run.count;
        --runSize_;
    }

    std::size_t mask() const { return slots_.size() - 1; }
    // Fibonacci hashing spreads runs of consecutive rows over the whole table.
    std::size_t home(std::int64_t row) const {
        return std::size_t((std::uint64_t(row) * 0x9E3779B97F4A7C15u) >>
                           (64 - std::countr_zero(slots_.size())));
    }

    void grow() { rebuild(slots_.empty() ? 16 : slots_.size() * 2); }
    void rebuild(std::size_t length) {
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(length));
        size_ = 0;
        for (Slot& slot : old)
            if (slot.row != empty) *tryEmplace(slot.row).first = std::move(slot.object);
    }

    std::vector<Slot> slots_; // a power of two long, at most three quarters full
    std::size_t size_ = 0;    // entries of slots_
    std::vector<Run> runs_;   // ordered by row, not overlapping
    std::size_t runSize_ = 0; // entries of the runs
};

// The objects of one entity that a context inserted and has not saved yet, by temporary
// row. A context makes its temporary rows counting down, so appending keeps the list in
// order and a look-up is a binary search: inserting 100,000 objects grows no table, and the
// save that gives them their rows empties the list at once instead of erasing each.
class InsertedRegistry {
public:
    using Object = std::weak_ptr<ManagedObject>;

    const Object* find(std::int64_t row) const {
        auto at = position(row);
        return at != entries_.end() && at->row == row ? &at->object : nullptr;
    }

    void add(std::int64_t row, Object object) {
        if (entries_.empty() || entries_.back().row > row)
            entries_.push_back({row, std::move(object)});
        else // rows made out of order (never by one context's own inserts): kept sorted
            entries_.insert(position(row), Entry{row, std::move(object)});
    }

    // Forgets `row`. The object inserted last goes at once; others leave a hole, and the
    // holes go once they are half the list.
    void remove(std::int64_t row) {
        auto at = position(row);
        if (at == entries_.end() || at->row != row) return;
        if (at + 1 == entries_.end()) {
            entries_.pop_back();
            return;
        }
        at->object.reset();
        if (++holes_ * 2 > entries_.size()) {
            std::erase_if(entries_, [](const Entry& entry) { return entry.object.expired(); });
            holes_ = 0;
        }
    }

    template <class Visit> void forEach(Visit visit) const {
        for (const Entry& entry : entries_)
            visit(entry.row, entry.object);
    }

    bool empty() const { return entries_.empty(); }
    void clear() {
        entries_.clear();
        holes_ = 0;
    }

private:
    struct Entry {
        std::int64_t row;
        Object object;
    };
    // Ordered by falling row.
    std::vector<Entry>::const_iterator position(std::int64_t row) const {
        return std::lower_bound(entries_.begin(), entries_.end(), row,
                                [](const Entry& entry, std::int64_t r) { return entry.row > r; });
    }
    std::vector<Entry>::iterator position(std::int64_t row) {
        return entries_.begin() + (std::as_const(*this).position(row) - entries_.cbegin());
    }

    std::vector<Entry> entries_;
    std::size_t holes_ = 0;
};

} // namespace platform::store
