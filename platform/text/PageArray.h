#pragma once

// The code of PageArray (declared in PageArrayDecl.h) and the mappings it grows in: for the
// sources that fill arrays (the text's own code, the readers' builder). Everything else
// includes PageArrayDecl.h, or AttributedString.h, and calls the members that copy, move and
// destroy arrays and count their memory, which the text library makes for each type of value
// with TOVRELLE_MAKE_PAGE_ARRAY.

#include "platform/text/PageArrayDecl.h"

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

template <class T> PageArray<T>::PageArray(const T* values, std::size_t count) {
    append(values, count);
}

template <class T> PageArray<T>::PageArray(std::initializer_list<T> values) {
    append(values.begin(), values.size());
}

template <class T> PageArray<T>::PageArray(const PageArray& other) {
    append(other.data_, other.size_);
}

template <class T>
PageArray<T>::PageArray(PageArray&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)), ready_(std::exchange(other.ready_, 0)),
      mapped_(std::exchange(other.mapped_, 0)),
      pages_(std::exchange(other.pages_, Pages::hugeWhenLarge)),
      shared_(std::exchange(other.shared_, nullptr)) {}

template <class T> PageArray<T>& PageArray<T>::operator=(const PageArray& other) {
    if (this != &other) assign(other.data_, other.size_);
    return *this;
}

template <class T> PageArray<T>& PageArray<T>::operator=(PageArray&& other) noexcept {
    PageArray moved(std::move(other));
    swap(moved);
    return *this;
}

template <class T> PageArray<T>::~PageArray() {
    release();
}

template <class T> void PageArray<T>::swap(PageArray& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(ready_, other.ready_);
    std::swap(mapped_, other.mapped_);
    std::swap(pages_, other.pages_);
    std::swap(shared_, other.shared_);
}

template <class T> void PageArray<T>::remapFor(std::size_t count, bool huge) {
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

template <class T>
template <class U>
void PageArray<T>::mapWith(std::size_t count, PageArray<U>& other, std::size_t otherCount) {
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

template <class T> std::size_t PageArray<T>::backedBytes() const {
    if (!mapped_ || shared_) return capacity_ * sizeof(T); // a part: backed as a whole
    const std::size_t bytes = ready_ * sizeof(T);
    const std::size_t page = mapsHugePages() ? pages::hugePage : 4096;
    return std::min((bytes + page - 1) / page * page, mapped_);
}

template <class T> void PageArray<T>::push_back(const T& value) {
    if (size_ == ready_) {
        const T copy = value; // `value` may be one of ours
        makeRoom(1);
        data_[size_++] = copy;
        return;
    }
    data_[size_++] = value;
}

template <class T> void PageArray<T>::append(const T* values, std::size_t count) {
    if (count > ready_ - size_ && count <= capacity_ - size_ && count > 0) makeRoom(count);
    if (count <= ready_ - size_ && count > 0 &&
        (std::less<const T*>()(values, data_) || !std::less<const T*>()(values, data_ + size_))) {
        // The common case, a few values from elsewhere into room the array has.
        std::memcpy(static_cast<void*>(data_ + size_), values, count * sizeof(T));
        size_ += count;
        return;
    }
    replace(size_, 0, values, count);
}

template <class T> void PageArray<T>::assign(const T* values, std::size_t count) {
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

template <class T>
void PageArray<T>::replace(std::size_t position, std::size_t count, const T* values,
                           std::size_t with) {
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

template <class T> T* PageArray<T>::insert(const T* position, const T& value) {
    const std::size_t index = std::size_t(position - data_);
    const T copy = value;
    replace(index, 0, &copy, 1);
    return data_ + index;
}

template <class T> T* PageArray<T>::insert(const T* position, const T* first, const T* last) {
    const std::size_t index = std::size_t(position - data_);
    replace(index, 0, first, std::size_t(last - first));
    return data_ + index;
}

template <class T> T* PageArray<T>::erase(const T* first, const T* last) {
    const std::size_t index = std::size_t(first - data_);
    replace(index, std::size_t(last - first), nullptr, 0);
    return data_ + index;
}

template <class T>
inline void PageArray<T>::copyIn(std::size_t position, const T* values, std::size_t count) {
    if (count > 0) std::memmove(static_cast<void*>(data_ + position), values, count * sizeof(T));
}

template <class T> void PageArray<T>::makeRoom(std::size_t count) {
    if (count > capacity_ - size_) grow(size_ + count);
    if (!mapped_) return;
    const std::size_t ahead = std::max(size_ / 4, (std::size_t(64) << 10) / sizeof(T));
    const std::size_t target = std::min(capacity_, size_ + std::max(count, ahead));
    if (target <= ready_) return;
    pages::populate(data_, ready_ * sizeof(T), target * sizeof(T));
    ready_ = target;
}

template <class T> void PageArray<T>::grow(std::size_t count) {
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

template <class T> bool PageArray<T>::mapsHugePages() const {
    return pages_ == Pages::huge ||
           (pages_ == Pages::hugeWhenLarge && size_ * sizeof(T) >= pages::hugePage);
}

template <class T> void PageArray<T>::release() noexcept {
    if (shared_)
        pages::leave(std::exchange(shared_, nullptr));
    else if (mapped_)
        pages::unmap(data_, mapped_);
    else if (data_)
        ::operator delete(data_);
    data_ = nullptr;
    capacity_ = mapped_ = ready_ = 0;
}

template <class T>
void PageArray<T>::takePart(void* block, std::size_t capacity, pages::Shared* shared) {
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

} // namespace platform

// Makes the members of PageArray<T> that sources which include only PageArrayDecl.h call
// (those a copy, move or destruction of an array runs, and backedBytes()), in one source of
// the library; each holder of arrays names its type of value once.
#define TOVRELLE_MAKE_PAGE_ARRAY(T)                                                                \
    namespace platform {                                                                           \
    template PageArray<T>::PageArray(const PageArray&);                                            \
    template PageArray<T>::PageArray(PageArray&&) noexcept;                                        \
    template PageArray<T>& PageArray<T>::operator=(const PageArray&);                              \
    template PageArray<T>& PageArray<T>::operator=(PageArray&&) noexcept;                          \
    template PageArray<T>::~PageArray();                                                           \
    template std::size_t PageArray<T>::backedBytes() const;                                        \
    }
