#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PasteboardContentsTransformer;
class PasteboardRecorder;

// The separator between clippings pasted one by one. For each item it puts a substitute
// transformer (an unbound copy of the user's) in the recorder's place, and either gives the
// item the separator as a suffix, or, when the separator is only line breaks and tabs, types
// it as Return and Tab keys after the item was pasted. The last item of a batch gets neither.
//
//     controller->transformBeforePastingItem(last);
//     recorder->setCurrentPasteboardObjects({clipping});   // written through the substitute
//     controller->removeSubstituteTransformer();            // it served that write only
//     ...the paste keys...
//     controller->transformAfterPastingItem(last, [=] { ...next item... });
//
// Without a recorder (dragging several rows out of the queue window), the substitute is a
// copy of baseTransformer and serves the caller's own writes; such callers forbid keystrokes.
//
// Main thread only.
class BatchPasteTransformController {
public:
    BatchPasteTransformController() = default;
    // Puts the recorder's own temporary transformer back, as removeSubstituteTransformer().
    ~BatchPasteTransformController();
    BatchPasteTransformController(const BatchPasteTransformController&) = delete;
    BatchPasteTransformController& operator=(const BatchPasteTransformController&) = delete;

    // When set, the separator is never typed: it always goes on as a suffix.
    bool forbidsSendingKeystrokes() const { return forbidsSendingKeystrokes_; }
    void setForbidsSendingKeystrokes(bool forbids) { forbidsSendingKeystrokes_ = forbids; }

    // Its effective transformer is copied, and its temporary transformer replaced while a
    // substitute lives.
    const std::shared_ptr<PasteboardRecorder>& recorder() const { return recorder_; }
    void setRecorder(std::shared_ptr<PasteboardRecorder> recorder) {
        recorder_ = std::move(recorder);
    }
    // Copied when there is no recorder, or the recorder has no effective transformer.
    const std::shared_ptr<PasteboardContentsTransformer>& baseTransformer() const {
        return baseTransformer_;
    }
    void setBaseTransformer(std::shared_ptr<PasteboardContentsTransformer> transformer) {
        baseTransformer_ = std::move(transformer);
    }

    // The recorder's temporary transformer saved while the substitute is in place.
    const std::shared_ptr<PasteboardContentsTransformer>& origTempTransformer() const {
        return origTempTransformer_;
    }
    // The copy of the current item; made (and given to the recorder) on first use.
    std::shared_ptr<PasteboardContentsTransformer> substituteTransformer();
    // Gives the recorder its own temporary transformer back and forgets the substitute; does
    // nothing without a substitute.
    void removeSubstituteTransformer();
    bool hasSubstituteTransformer() const { return substituteTransformer_ != nullptr; }

    // The separator of the current item; setting it also sets separatorKeyCodes: Return (36)
    // for each "\n" and Tab (48) for each "\t" when the text is nothing else, else none.
    const std::optional<std::string>& separatorText() const { return separatorText_; }
    void setSeparatorText(const std::optional<std::string>& text);
    const std::optional<std::vector<std::uint16_t>>& separatorKeyCodes() const {
        return separatorKeyCodes_;
    }
    bool sendsSeparatorKeystrokes() const;

    // Takes a fresh substitute for the item and, unless the separator is typed or the item
    // is the last, gives it the separator as a suffix (after any suffix of the user's).
    void transformBeforePastingItem(bool lastItem);
    // Removes the substitute. When the separator is typed and the item isn't the last, then
    // waits "BatchPastingDelayBeforeSeparator" seconds on the main run loop and presses the
    // separator keys, and only then runs `andThen`; else `andThen` runs before this returns.
    void transformAfterPastingItem(bool lastItem, std::function<void()> andThen = {});

private:
    bool forbidsSendingKeystrokes_ = false;
    std::shared_ptr<PasteboardRecorder> recorder_;
    std::shared_ptr<PasteboardContentsTransformer> baseTransformer_;
    std::shared_ptr<PasteboardContentsTransformer> origTempTransformer_;
    std::shared_ptr<PasteboardContentsTransformer> substituteTransformer_;
    std::optional<std::string> separatorText_;
    std::optional<std::vector<std::uint16_t>> separatorKeyCodes_;
};
