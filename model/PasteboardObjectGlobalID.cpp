/*
 * Builds text identifiers for clippings, lists and applications from their stored data. A
 * clipping's joins its wrapper's crc64 in hex with its creation date, a list's its name with its
 * creation date, an application's its bundle identifier or name. Dates from year 1000 to 9999 are
 * formatted by hand from the day count; any other date goes to strftime, and both paths give the
 * same text.
 */
#include "model/PasteboardObjectGlobalID.h"

#include "model/PasteboardContents.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardContentsList.h"

#include <cassert>
#include <cmath>
#include <ctime>
#include <string_view>

namespace {

// The same text on every machine: UTC, whole seconds, no locale.
void appendLibraryUTCText(std::string& text, double seconds) {
    // A NaN or infinite count becomes 0, that is 1970-01-01 00:00:00; finite values are floored,
    // so -0.5 gives 1969-12-31 23:59:59.
    std::time_t whole = std::isfinite(seconds) ? std::time_t(std::floor(seconds)) : 0;
    std::tm utc{};
    gmtime_r(&whole, &utc);
    // strftime returns the count written, or 0 when the text doesn't fit, in which case nothing is
    // appended.
    char written[40];
    text += std::string_view(
        written, std::strftime(written, sizeof written, "%Y-%m-%d %H:%M:%S +0000", &utc));
}

// Writes the value as exactly that many digits from the right, zero-padded, dropping higher
// digits: 5 with 2 digits gives "05".
void appendDigits(char*& out, unsigned value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out += digits;
}

// Seconds of 1000-01-01 00:00:00 and of 10000-01-01 00:00:00 UTC: between them the year has
// four digits, which the C library writes as they are.
constexpr double firstFourDigitYear = -30610224000.0;
constexpr double firstFiveDigitYear = 253402300800.0;

} // namespace

// Collects nibbles least significant first, then appends them reversed; the do-while makes 0 give
// "0", and 16 slots hold any 64-bit value. Example: 0x1f0 gives "1f0".
void appendGlobalIDHex(std::string& text, std::uint64_t value) {
    char digits[16];
    int count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value & 15];
        value >>= 4;
    } while (value != 0);
    while (count > 0)
        text += digits[--count];
}

void appendGlobalIDDate(std::string& text, platform::Date date) {
    const double seconds = date.secondsSince1970();
    // The negated test also sends NaN to the C-library path.
    if (!(seconds >= firstFourDigitYear && seconds < firstFiveDigitYear)) {
        appendLibraryUTCText(text, seconds);
        return;
    }
    const auto whole = static_cast<std::int64_t>(std::floor(seconds));
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder; the
    // correction floors it: -1 becomes day -1, second 86399.
    std::int64_t days = whole / 86400;
    std::int64_t secondOfDay = whole % 86400;
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    // The civil date of a day count from 1970-01-01, in 400-year eras of 146,097 days that
    // begin on 1 March (so the leap day ends a year).
    days += 719468;
    // Floor division for negative day counts, so dayOfEra is always 0 to 146096.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    // Shifted months count from March: 0 is March, 10 is January, 11 February.
    const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    // January and February belong to the era year that began the previous March, hence the added
    // one.
    const auto year =
        static_cast<unsigned>(static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2));
    const auto second = static_cast<unsigned>(secondOfDay);

    // 25 bytes hold the 19 characters written here; the zone suffix is appended afterwards.
    char written[25];
    char* out = written;
    appendDigits(out, year, 4);
    *out++ = '-';
    appendDigits(out, month, 2);
    *out++ = '-';
    appendDigits(out, day, 2);
    *out++ = ' ';
    appendDigits(out, second / 3600, 2);
    *out++ = ':';
    appendDigits(out, second / 60 % 60, 2);
    *out++ = ':';
    appendDigits(out, second % 60, 2);
    text.append(written, out);
    text += " +0000";
}

// Each class is tried with dynamic_cast in turn; the first that matches decides the format.
std::string deriveGlobalIDFromPasteboardObject(platform::store::ManagedObject& object) {
    std::string id;
    if (auto* clipping = dynamic_cast<PasteboardContents*>(&object)) {
        auto wrapper = clipping->itemsWrapper();
        // Room for the prefix, up to 16 hex digits, the separator and the 25-character date.
        id.reserve(5 + 16 + 1 + 25);
        id += "CLIP_";
        // A clipping without a wrapper writes 0 as its checksum.
        appendGlobalIDHex(id, wrapper ? wrapper->crc64() : std::uint64_t(0));
        id += '_';
        appendGlobalIDDate(id, clipping->creationDate());
        return id;
    }
    if (auto* list = dynamic_cast<PasteboardContentsList*>(&object)) {
        id = "LIST_" + list->name() + "_";
        appendGlobalIDDate(id, list->creationDate());
        return id;
    }
    // The name stands in when no bundle identifier is stored.
    if (auto* app = dynamic_cast<PasteboardContentsApp*>(&object))
        return "APP_" + app->bundleID().value_or(app->name());
    // Any other class asserts in debug builds and yields an empty string otherwise.
    assert(false && "Unsupported pasteboard object type");
    return {};
}
