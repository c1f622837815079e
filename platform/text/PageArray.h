#pragma once

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

namespace platform {

namespace pages {

// Blocks of this size or more are pages mapped for the block alone, which grow by remapping:
// a reader fills megabytes of fresh memory in one go, and on a virtual machine the first
// touch of each page costs tens of microseconds (more than the parsing of the bytes that
// fill it), so no page may be touched twice. Smaller blocks come from the heap.
inline constexpr std::size_t mappedFrom = std::size_t(64) << 10;
// Mappings are advised for transparent huge pages (touched once per 2 MB instead of once per
// 4 KB) once the array holds this much, so the unfilled rest of the last one is never more
// than what it holds.
inline constexpr std::size_t hugePage = std::size_t(2) << 20;

// A mapping of at least `bytes` (whole huge pages), untouched, advised for huge pages when
// `huge`; its size in `mapped`. Throws std::bad_alloc when there is no room.
void* map(std::size_t bytes, std::size_t& mapped, bool huge);
// The mapping, whose first `used` bytes are in use, made at least `bytes` long (and at least
// twice as long as it was); its contents are kept without being copied (the kernel moves the
// pages when it can't grow it where it is). Throws std::bad_alloc when there is no room.
void* remap(void* block, std::size_t& mapped, std::size_t used, std::size_t bytes, bool huge);
void unmap(void* block, std::size_t mapped) noexcept;

// One mapping that two arrays hold parts of (a text's characters and its runs in one huge
// page): unmapped when the last of them lets go of its part.
struct Shared {
    void* block;
    std::size_t length;
    std::atomic<unsigned> holders;
};
// The record of a mapping that `holders` arrays hold parts of. Throws std::bad_alloc (the
// mapping unmapped) when there is no room for it.
Shared* share(void* block, std::size_t length, unsigned holders);
// One holder lets go of its part; the last one unmaps the mapping.
void leave(Shared* shared) noexcept;
// Backs the pages of [from, to) of a mapping in one call: a page written first costs a fault
// of its own, which on a virtual machine is several times what backing it this way costs.
void populate(void* block, std::size_t from, std::size_t to) noexcept;

} // namespace pages

// A growable array of trivially copyable values (a text's UTF-16 units, its runs) that
// never copies or touches twice what it holds once it is large: past pages::mappedFrom
// bytes it lives in a mapping of its own that grows by remapping, so a reader that appends
// megabytes touches each page once, in huge pages once it holds 2 MB (or from the start
// after preferHugePages(), or never after keepSmallPages()) where the system has them. Small
// arrays use the heap as a vector would.
//
// Positions are indexes or pointers (begin() + index), as with a vector; insert and erase
// move the values behind them.
template <class T> class PageArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PageArray() = default;
    PageArray(const T* values, std::size_t count) { append(values, count); }
    PageArray(std::initializer_list<T> values) { append(values.begin(), values.size()); }
    PageArray(const PageArray& other) { append(other.data_, other.size_); }
    PageArray(PageArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)), ready_(std::exchange(other.ready_, 0)),
          mapped_(std::exchange(other.mapped_, 0)),
          pages_(std::exchange(other.pages_, Pages::hugeWhenLarge)),
          shared_(std::exchange(other.shared_, nullptr)) {}
    PageArray& operator=(const PageArray& other) {
        if (this != &other) assign(other.data_, other.size_);
        return *this;
    }
    PageArray& operator=(PageArray&& other) noexcept {
        PageArray moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~PageArray() { release(); }

    void swap(PageArray& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(ready_, other.ready_);
        std::swap(mapped_, other.mapped_);
        std::swap(pages_, other.pages_);
        std::swap(shared_, other.shared_);
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacity_; }
    // Whether the values live in pages of their own (the array is large).
    bool isMapped() const { return mapped_ != 0; }

    // Huge pages from the first mapped page on: for an array expected to grow to megabytes,
    // where a huge page's slack is small beside the whole. Kept by moves, not by copies.
    void preferHugePages() { pages_ = Pages::huge; }
    bool prefersHugePages() const { return pages_ == Pages::huge; }
    // Small pages however large the array grows: for an owner that knows the slack of a huge
    // page would cost more memory than the array may take. Kept by moves, not by copies.
    void keepSmallPages() { pages_ = Pages::small; }

    // The values moved into a mapping of their own with room for at least `count` of them, in
    // huge pages from its first page on when `huge`, else in small pages however large it grows:
    // for an owner that has learnt how large the array will grow. What the array holds is copied
    // once; the old block goes.
    void remapFor(std::size_t count, bool huge) {
        if (count > std::size_t(-1) / sizeof(T) / 2) throw std::bad_array_new_length();
        std::size_t mapped = 0;
        T* block = static_cast<T*>(pages::map(std::max(count, size_) * sizeof(T), mapped, huge));
        if (size_ > 0) std::memcpy(static_cast<void*>(block), data_, size_ * sizeof(T));
        const std::size_t size = size_;
        release();
        data_ = block;
        size_ = ready_ = size;
        capacity_ = mapped / sizeof(T);
        mapped_ = mapped;
        pages_ = huge ? Pages::huge : Pages::small;
    }

    // This array and `other` moved into one new mapping, in huge pages, with room for `count`
    // and `otherCount` values: for two arrays that together fill a large part of a huge page,
    // which alone would take many small pages. Each grows out of its part into a block of its
    // own (in small pages); the mapping goes with the last of the two.
    template <class U>
    void mapWith(std::size_t count, PageArray<U>& other, std::size_t otherCount) {
        count = std::max(count, size_);
        otherCount = std::max(otherCount, other.size_);
        // The second part starts on a page of its own, as backing ahead works by pages.
        constexpr std::size_t page = 4096;
        if (count > std::size_t(-1) / sizeof(T) / 4 || otherCount > std::size_t(-1) / sizeof(U) / 4)
            throw std::bad_array_new_length();
        const std::size_t bytes = (count * sizeof(T) + page - 1) / page * page;
        std::size_t mapped = 0;
        char* block = static_cast<char*>(pages::map(bytes + otherCount * sizeof(U), mapped, true));
        pages::Shared* shared = pages::share(block, mapped, 2);
        takePart(block, bytes / sizeof(T), shared);
        other.takePart(block + bytes, (mapped - bytes) / sizeof(U), shared);
    }
    // Whether the values lie in a mapping shared with another array.
    bool isShared() const { return shared_ != nullptr; }

    // The memory the values may hold: the heap block, or the pages of the mapping backed so
    // far, counted in whole huge pages where it may take them (the system may give small ones
    // all the same). What a large text costs at most, as tests and benchmarks see it.
    std::size_t backedBytes() const {
        if (!mapped_ || shared_) return capacity_ * sizeof(T); // a part: backed as a whole
        const std::size_t bytes = ready_ * sizeof(T);
        const std::size_t page = mapsHugePages() ? pages::hugePage : 4096;
        return std::min((bytes + page - 1) / page * page, mapped_);
    }

    T* data() { return data_; }
    const T* data() const { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& operator[](std::size_t i) {
        assert(i < size_);
        return data_[i];
    }
    const T& operator[](std::size_t i) const {
        assert(i < size_);
        return data_[i];
    }
    T& back() {
        assert(size_ > 0);
        return data_[size_ - 1];
    }
    const T& back() const {
        assert(size_ > 0);
        return data_[size_ - 1];
    }

    void clear() { size_ = 0; }
    void reserve(std::size_t count) {
        if (count > capacity_) grow(count);
    }

    void push_back(const T& value) {
        if (size_ == ready_) {
            const T copy = value; // `value` may be one of ours
            makeRoom(1);
            data_[size_++] = copy;
            return;
        }
        data_[size_++] = value;
    }
    void append(const T* values, std::size_t count) {
        if (count > ready_ - size_ && count <= capacity_ - size_ && count > 0) makeRoom(count);
        if (count <= ready_ - size_ && count > 0 &&
            (std::less<const T*>()(values, data_) ||
             !std::less<const T*>()(values, data_ + size_))) {
            // The common case, a few values from elsewhere into room the array has.
            std::memcpy(static_cast<void*>(data_ + size_), values, count * sizeof(T));
            size_ += count;
            return;
        }
        replace(size_, 0, values, count);
    }
    void assign(const T* values, std::size_t count) {
        const std::less<const T*> before;
        if (count > 0 && !before(values, data_) && before(values, data_ + size_)) {
            // A part of this array: moved to the front.
            std::memmove(static_cast<void*>(data_), values, count * sizeof(T));
            size_ = count;
            return;
        }
        size_ = 0;
        append(values, count);
    }

    // The `count` values at `position` replaced by `values` (which may lie in this array).
    void replace(std::size_t position, std::size_t count, const T* values, std::size_t with) {
        assert(position <= size_ && count <= size_ - position);
        const std::size_t newSize = size_ - count + with;
        const std::less<const T*> before;
        const bool ours = with > 0 && !before(values, data_) && before(values, data_ + size_);
        if (ours && with != count) {
            // Our own values, which the move of the tail would overwrite: made anew.
            PageArray result;
            result.grow(newSize);
            result.copyIn(0, data_, position);
            result.copyIn(position, values, with);
            result.copyIn(position + with, data_ + position + count, size_ - position - count);
            result.size_ = newSize;
            result.ready_ = std::max(result.ready_, newSize);
            swap(result);
            return;
        }
        if (newSize > capacity_) grow(newSize);
        ready_ = std::max(ready_, std::min(newSize, capacity_));
        if (with != count)
            std::memmove(static_cast<void*>(data_ + position + with), data_ + position + count,
                         (size_ - position - count) * sizeof(T));
        copyIn(position, values, with);
        size_ = newSize;
    }

    T* insert(const T* position, const T& value) {
        const std::size_t index = std::size_t(position - data_);
        const T copy = value;
        replace(index, 0, &copy, 1);
        return data_ + index;
    }
    T* insert(const T* position, const T* first, const T* last) {
        const std::size_t index = std::size_t(position - data_);
        replace(index, 0, first, std::size_t(last - first));
        return data_ + index;
    }
    T* erase(const T* position) { return erase(position, position + 1); }
    T* erase(const T* first, const T* last) {
        const std::size_t index = std::size_t(first - data_);
        replace(index, std::size_t(last - first), nullptr, 0);
        return data_ + index;
    }

    friend bool operator==(const PageArray& a, const PageArray& b) {
        return a.size_ == b.size_ &&
               (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_ * sizeof(T)) == 0);
    }

private:
    void copyIn(std::size_t position, const T* values, std::size_t count) {
        if (count > 0)
            std::memmove(static_cast<void*>(data_ + position), values, count * sizeof(T));
    }

    // Room for `count` more values, backed when mapped: the pages ahead are backed a quarter of
    // what the array holds at a time (64 KB at least), so it never backs much more than it
    // will hold.
    void makeRoom(std::size_t count) {
        if (count > capacity_ - size_) grow(size_ + count);
        if (!mapped_) return;
        const std::size_t ahead = std::max(size_ / 4, (std::size_t(64) << 10) / sizeof(T));
        const std::size_t target = std::min(capacity_, size_ + std::max(count, ahead));
        if (target <= ready_) return;
        pages::populate(data_, ready_ * sizeof(T), target * sizeof(T));
        ready_ = target;
    }

    // Room for at least `count` values: twice as much as before, so appends take constant
    // time; mapped arrays grow in place or by moving their pages, never by copying.
    void grow(std::size_t count) {
        if (count > std::size_t(-1) / sizeof(T) / 2) throw std::bad_array_new_length();
        const std::size_t wanted = std::max({count, capacity_ * 2, std::size_t(8)});
        const std::size_t bytes = wanted * sizeof(T);
        const bool huge = mapsHugePages();
        if (mapped_ && !shared_) {
            data_ = static_cast<T*>(pages::remap(data_, mapped_, size_ * sizeof(T), bytes, huge));
            capacity_ = mapped_ / sizeof(T);
            return; // the pages backed so far moved with the mapping
        }
        std::size_t mapped = 0;
        T* block = bytes >= pages::mappedFrom ? static_cast<T*>(pages::map(bytes, mapped, huge))
                                              : static_cast<T*>(::operator new(bytes));
        if (size_ > 0) std::memcpy(static_cast<void*>(block), data_, size_ * sizeof(T));
        release();
        data_ = block;
        capacity_ = mapped ? mapped / sizeof(T) : wanted;
        mapped_ = mapped;
        // A heap block is ready as a whole; a new mapping as far as the copy wrote.
        ready_ = mapped ? size_ : capacity_;
    }

    // Whether a mapping made or grown now takes huge pages.
    bool mapsHugePages() const {
        return pages_ == Pages::huge ||
               (pages_ == Pages::hugeWhenLarge && size_ * sizeof(T) >= pages::hugePage);
    }

    void release() noexcept {
        if (shared_)
            pages::leave(std::exchange(shared_, nullptr));
        else if (mapped_)
            pages::unmap(data_, mapped_);
        else if (data_)
            ::operator delete(data_);
        data_ = nullptr;
        capacity_ = mapped_ = ready_ = 0;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    // Values that fit without growing or backing pages: the capacity on the heap, the backed
    // part of a mapping. Never more than the capacity.
    std::size_t ready_ = 0;
    // The mapping's length (of this array's part when shared), or 0 when the block is the
    // heap's.
    std::size_t mapped_ = 0;
    enum class Pages : unsigned char { hugeWhenLarge, huge, small };
    Pages pages_ = Pages::hugeWhenLarge;
    pages::Shared* shared_ = nullptr; // when the values lie in a part of a shared mapping

    template <class U> friend class PageArray;
    // The values moved into `capacity` values' room at `block`, a part of `shared`, in small
    // pages from there on.
    void takePart(void* block, std::size_t capacity, pages::Shared* shared) {
        if (size_ > 0) std::memcpy(block, data_, size_ * sizeof(T));
        const std::size_t size = size_;
        release();
        data_ = static_cast<T*>(block);
        size_ = ready_ = size;
        capacity_ = capacity;
        mapped_ = capacity * sizeof(T);
        shared_ = shared;
        pages_ = Pages::small;
    }
};

} // namespace platform
