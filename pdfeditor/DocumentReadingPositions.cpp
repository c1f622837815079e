/*
 * Remembers and restores one document's reading position (page index and on-page rectangle) in a
 * user-defaults dictionary keyed by the document's resolved path. The constructor resolves the
 * path, registers the state key and reads any saved entry. The bindings expose the in-memory
 * optionals, and save() writes them back. Each save stamps the entry one above the highest stored
 * order, then drops lowest-stamped entries until at most maxDocuments remain. Fields that are
 * missing or have the wrong type are read as absent rather than failing.
 */
#include "pdfeditor/DocumentReadingPositions.h"

#include "pdfeditor/RectRawValue.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"

#include <algorithm>
#include <filesystem>
#include <vector>

using platform::Value;

namespace {

constexpr const char* pageField = "PageIndex";
constexpr const char* rectField = "RectInPage";
// Counts up with each save: the highest was read last.
constexpr const char* orderField = "Order";

// A missing, non-dictionary or non-integer stamp counts as 0, so such entries go first on eviction
// and never raise the next stamp.
std::int64_t orderOf(const Value& entry) {
    if (!entry.isDictionary()) return 0;
    const auto found = entry.asDictionary().find(orderField);
    return found != entry.asDictionary().end() && found->second.isInteger()
               ? found->second.asInteger()
               : 0;
}

} // namespace

DocumentReadingPosition::DocumentReadingPosition(std::shared_ptr<platform::UserDefaults> defaults,
                                                 const std::string& path)
    : defaults_(std::move(defaults)) {
    // Where the user was reading is the tool's state, not a setting: the state file.
    defaults_->registerStateKeys({settingsKey}, platform::UserDefaults::StateWrite::atOnce);
    std::error_code failed;
    // weakly_canonical resolves links and ".." even when the file's tail does not exist; on any
    // error the given path is used unchanged as the key.
    const auto real = std::filesystem::weakly_canonical(path, failed);
    document_ = failed ? path : real.string();
    const auto positions = defaults_->dictionaryForKey(settingsKey);
    if (!positions) return;
    const auto entry = positions->find(document_);
    // An entry that is not a dictionary leaves both the page and the rectangle empty, just as no
    // entry does.
    if (entry == positions->end() || !entry->second.isDictionary()) return;
    const Value::Dictionary& saved = entry->second.asDictionary();
    if (const auto page = saved.find(pageField); page != saved.end() && page->second.isInteger())
        pageIndex_ = static_cast<int>(page->second.asInteger());
    if (const auto rect = saved.find(rectField); rect != saved.end() && rect->second.isString())
        rectInPage_ = rectFromRawValue(rect->second.asString());
}

Binding<std::optional<int>> DocumentReadingPosition::pageIndex() {
    return Binding<std::optional<int>>::to(pageIndex_);
}

Binding<std::optional<QRectF>> DocumentReadingPosition::rectInPage() {
    return Binding<std::optional<QRectF>>::to(rectInPage_);
}

void DocumentReadingPosition::save() {
    // With no page there is nothing to restore later, so any entry already stored for this
    // document stays as it was.
    if (!pageIndex_) return;
    Value::Dictionary positions =
        defaults_->dictionaryForKey(settingsKey).value_or(Value::Dictionary{});
    // Example: stored orders 3 and 7 give last 7, so this entry gets 8 and becomes the newest;
    // re-saving a document replaces its old stamp.
    std::int64_t last = 0;
    for (const auto& [document, saved] : positions)
        last = std::max(last, orderOf(saved));
    Value::Dictionary entry{{pageField, std::int64_t(*pageIndex_)}, {orderField, last + 1}};
    if (rectInPage_) entry[rectField] = rectRawValue(*rectInPage_);
    positions[document_] = entry;
    // The documents read longest ago go first.
    while (positions.size() > maxDocuments) {
        auto oldest =
            std::min_element(positions.begin(), positions.end(), [](const auto& a, const auto& b) {
                return orderOf(a.second) < orderOf(b.second);
            });
        // Each pass removes one entry with the smallest order; min_element returns the first of
        // equal ones in the dictionary's iteration order.
        positions.erase(oldest);
    }
    defaults_->set(settingsKey, positions);
}
