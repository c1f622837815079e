#pragma once

#include "capture/clipboard/Clipboard.h"
#include "capture/clipboard/PasteboardMonitor.h"

class StoreStack;

namespace OV {

// A clipboard over a platform pasteboard, watched by a PasteboardMonitor from construction
// on. Each poll fires `changed` (when a new change came) and then `polled`, on the main run
// loop; slots run synchronously.
//
//     clipboard->changed.connect([](OV::Clipboard&) { ... });
//     clipboard->polled.connect([](OV::PasteboardClipboard&, bool changed) { ... });
// Formerly AppleClipboard.
class PasteboardClipboard : public Clipboard {
public:
    // Fired after every poll with whether it found a new change.
    boost::signals2::signal<void(PasteboardClipboard&, bool)> polled;

    // A poll interval of 0 takes the user default "PasteboardPollInterval" (at least 0.1 s:
    // a negative or tiny one counts as 0.1 s), and 0.33 s when that is 0 or missing.
    PasteboardClipboard(std::shared_ptr<platform::Pasteboard> pasteboard, double pollInterval);

    ~PasteboardClipboard() override;

    // The clipping is made in an in-memory store of the clipping model that only this
    // clipboard uses, so reading never touches the user's store.
    std::unique_ptr<Clipping> readContents() override;
    platform::Pasteboard& pasteboard() override { return *pasteboard_; }
    PasteboardMonitor& monitor() { return *monitor_; }

protected:
    // Clears the pasteboard and writes the native objects of the list's texts and clipping
    // items; once that succeeded, the monitor takes the write as handled. A list with
    // another kind is logged and writes nothing.
    bool writeList(const DataList& list);

private:
    std::shared_ptr<platform::Pasteboard> pasteboard_;
    std::unique_ptr<PasteboardMonitor> monitor_;
    std::shared_ptr<StoreStack> scratch_;
};

// The concrete clipboard: a text item counts as a text, any other as a clipping item.
//
//     auto clipboard = std::make_unique<OV::DesktopClipboard>(pasteboard, 0.0);
//     clipboard->write(list);   // texts and clipping items, as the new contents
// Formerly MacClipboard.
class DesktopClipboard final : public PasteboardClipboard {
public:
    using PasteboardClipboard::PasteboardClipboard;

    void availableDataTypes(std::set<std::type_index>& types) override;
    bool write(const DataList& list) override { return writeList(list); }
};

} // namespace OV
