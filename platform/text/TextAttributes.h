#pragma once

#include "platform/base/Color.h"
#include "platform/base/URL.h"
#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextAttachment.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace platform {

// The value of one attribute of attributed text. Each standard attribute has a fixed type
// (listed with its name below); attributes of other names may hold any of them, which is
// how code keeps extra per-character information in a text (a saved colour, a marker).
using AttributeValue = std::variant<std::string, std::int64_t, double, Color, Font, URL,
                                    ParagraphStyle, TextAttachment>;

// Names of the standard attributes and the type of their values.
namespace AttributeName {
inline constexpr std::string_view font = "Font";                             // Font
inline constexpr std::string_view foregroundColor = "ForegroundColor";       // Color
inline constexpr std::string_view backgroundColor = "BackgroundColor";       // Color
inline constexpr std::string_view underlineColor = "UnderlineColor";         // Color
inline constexpr std::string_view strikethroughColor = "StrikethroughColor"; // Color
inline constexpr std::string_view strokeColor = "StrokeColor";               // Color
inline constexpr std::string_view underlineStyle = "UnderlineStyle";         // int64, LineStyle
inline constexpr std::string_view strikethroughStyle = "StrikethroughStyle"; // int64, LineStyle
// URL, or std::string for a target that is no valid URL (kept as written).
inline constexpr std::string_view link = "Link";
inline constexpr std::string_view paragraphStyle = "ParagraphStyle"; // ParagraphStyle
inline constexpr std::string_view attachment = "Attachment";         // TextAttachment
} // namespace AttributeName

// Values of the underline and strikethrough styles. An absent attribute and `none` both
// mean no line.
namespace LineStyle {
inline constexpr std::int64_t none = 0;
inline constexpr std::int64_t single = 1;
inline constexpr std::int64_t thick = 2;
inline constexpr std::int64_t doubleLine = 9;
} // namespace LineStyle

// The attributes of one character (or one run of characters): a set of named values.
//
//     TextAttributes bold;
//     bold.set(AttributeName::font, Font{"Helvetica", 12, Font::bold});
//     if (const Font* font = attributes.get<Font>(AttributeName::font)) ...
//
// Copies share their values until one of them changes (the values are immutable once
// shared, so copies may be read on any thread): a text whose runs repeat a handful of
// attribute sets holds each set once, and a run costs a pointer. Copies that share their
// values compare equal without looking at them.
class TextAttributes {
    using Map = std::map<std::string, AttributeValue, std::less<>>;

public:
    TextAttributes() = default;
    TextAttributes(std::initializer_list<std::pair<std::string_view, AttributeValue>> values);
    TextAttributes(const TextAttributes& other) noexcept : shared_(other.shared_) { retain(); }
    TextAttributes(TextAttributes&& other) noexcept
        : shared_(std::exchange(other.shared_, nullptr)) {}
    TextAttributes& operator=(const TextAttributes& other) noexcept {
        TextAttributes(other).swap(*this);
        return *this;
    }
    TextAttributes& operator=(TextAttributes&& other) noexcept {
        TextAttributes(std::move(other)).swap(*this);
        return *this;
    }
    ~TextAttributes() { release(); }

    // The value of the attribute, or null when absent.
    const AttributeValue* find(std::string_view name) const;

    // The value when present and of type T, else null.
    template <class T> const T* get(std::string_view name) const {
        const AttributeValue* value = find(name);
        return value ? std::get_if<T>(value) : nullptr;
    }

    bool contains(std::string_view name) const { return find(name) != nullptr; }
    void set(std::string_view name, AttributeValue value);
    void remove(std::string_view name);

    // Sets every attribute of `other` here (its values win).
    void merge(const TextAttributes& other);

    bool empty() const { return !shared_; }
    std::size_t size() const { return values().size(); }
    Map::const_iterator begin() const { return values().begin(); }
    Map::const_iterator end() const { return values().end(); }

    // Whether both share one set of values: equal, and found so at no cost.
    bool sharesValuesWith(const TextAttributes& other) const { return shared_ == other.shared_; }
    // What copies that share their values have in common (null when there are none): a key
    // for keeping each shared set once. Stays unique while a copy lives.
    const void* identity() const noexcept { return shared_; }

    friend bool operator==(const TextAttributes& a, const TextAttributes& b) {
        return a.shared_ == b.shared_ || a.values() == b.values();
    }

private:
    // One word per copy (a text keeps one copy per run): the count lives with the values.
    struct Shared {
        std::atomic<std::size_t> references{1};
        Map values;
    };

    void swap(TextAttributes& other) noexcept { std::swap(shared_, other.shared_); }
    void retain() const noexcept {
        if (shared_) shared_->references.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept;
    const Map& values() const;
    Map& mutableValues();

    Shared* shared_ = nullptr; // null when there are no values
};

} // namespace platform
