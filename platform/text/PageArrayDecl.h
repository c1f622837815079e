#pragma once

#include <cassert>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <type_traits>

namespace platform {

namespace pages {
struct Shared;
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
//
// This header declares the array, with its small accessors; the code that grows it and the
// mapping it grows in are in PageArray.h, which only the sources that fill arrays include.
// The members the others call are made once, in the text library, for characters
// (PageArray.cpp) and for a text's runs (AttributedString.cpp).
template <class T> class PageArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PageArray() = default;
    PageArray(const T* values, std::size_t count);
    PageArray(std::initializer_list<T> values);
    PageArray(const PageArray& other);
    PageArray(PageArray&& other) noexcept;
    PageArray& operator=(const PageArray& other);
    PageArray& operator=(PageArray&& other) noexcept;
    ~PageArray();

    void swap(PageArray& other) noexcept;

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
    void remapFor(std::size_t count, bool huge);

    // This array and `other` moved into one new mapping, in huge pages, with room for `count`
    // and `otherCount` values: for two arrays that together fill a large part of a huge page,
    // which alone would take many small pages. Each grows out of its part into a block of its
    // own (in small pages); the mapping goes with the last of the two.
    template <class U> void mapWith(std::size_t count, PageArray<U>& other, std::size_t otherCount);
    // Whether the values lie in a mapping shared with another array.
    bool isShared() const { return shared_ != nullptr; }

    // The memory the values may hold: the heap block, or the pages of the mapping backed so
    // far, counted in whole huge pages where it may take them (the system may give small ones
    // all the same). What a large text costs at most, as tests and benchmarks see it.
    std::size_t backedBytes() const;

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

    void push_back(const T& value);
    void append(const T* values, std::size_t count);
    void assign(const T* values, std::size_t count);

    // The `count` values at `position` replaced by `values` (which may lie in this array).
    void replace(std::size_t position, std::size_t count, const T* values, std::size_t with);

    T* insert(const T* position, const T& value);
    T* insert(const T* position, const T* first, const T* last);
    T* erase(const T* position) { return erase(position, position + 1); }
    T* erase(const T* first, const T* last);

    friend bool operator==(const PageArray& a, const PageArray& b) {
        return a.size_ == b.size_ &&
               (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_ * sizeof(T)) == 0);
    }

private:
    void copyIn(std::size_t position, const T* values, std::size_t count);
    // Room for `count` more values, backed when mapped: the pages ahead are backed a quarter of
    // what the array holds at a time (64 KB at least), so it never backs much more than it
    // will hold.
    void makeRoom(std::size_t count);
    // Room for at least `count` values: twice as much as before, so appends take constant
    // time; mapped arrays grow in place or by moving their pages, never by copying.
    void grow(std::size_t count);
    // Whether a mapping made or grown now takes huge pages.
    bool mapsHugePages() const;
    void release() noexcept;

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
    void takePart(void* block, std::size_t capacity, pages::Shared* shared);
};

} // namespace platform
