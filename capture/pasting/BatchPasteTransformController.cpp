/*
 * Stands in for the recorder's temporary transformer with one substitute at a time. For each item
 * of a batch it decides whether the separator goes on as a suffix or is typed as key presses.
 * transformBeforePastingItem makes the substitute and sets the separator. The caller removes the
 * substitute after its write, and transformAfterPastingItem removes it again and, when keystrokes
 * apply, presses them before continuing.
 */
#include "capture/pasting/BatchPasteTransformController.h"

#include "capture/pasting/PasteHelper.h"
#include "capture/pasting/PasteboardContentsTransformer.h"
#include "capture/recording/PasteboardRecorder.h"
#include "foundation/runtime/DelayedBlocks.h"
#include "foundation/runtime/Log.h"
#include "platform/base/UserDefaults.h"
#include "platform/desktop/KeyCodes.h"

// Restores the recorder's own temporary transformer, so the recorder does not keep writing through
// a substitute after the controller is gone.
BatchPasteTransformController::~BatchPasteTransformController() {
    removeSubstituteTransformer();
}

std::shared_ptr<PasteboardContentsTransformer>
BatchPasteTransformController::substituteTransformer() {
    // One copy per item: later calls return the same substitute until removeSubstituteTransformer
    // clears it.
    if (substituteTransformer_) return substituteTransformer_;
    std::shared_ptr<PasteboardContentsTransformer> original =
        recorder_ ? recorder_->effectiveContentsTransformer() : nullptr;
    // The recorder's effective transformer is preferred, and the base transformer is only the
    // fallback. With neither, there is no substitute and the recorder is left alone.
    if (!original) original = baseTransformer_;
    if (!original) return nullptr;
    // An unbound copy, so the separator suffix added to it never reaches the user's transformer.
    substituteTransformer_ = original->unboundCopy();
    if (recorder_) {
        // The recorder's temporary transformer is saved so removeSubstituteTransformer can put it
        // back; from here the recorder writes through the substitute.
        origTempTransformer_ = recorder_->tempContentsTransformer();
        recorder_->setTempContentsTransformer(substituteTransformer_);
    }
    return substituteTransformer_;
}

void BatchPasteTransformController::removeSubstituteTransformer() {
    if (!substituteTransformer_) return;
    if (recorder_) recorder_->setTempContentsTransformer(origTempTransformer_);
    origTempTransformer_.reset();
    substituteTransformer_.reset();
}

void BatchPasteTransformController::setSeparatorText(const std::optional<std::string>& text) {
    // Old key codes are cleared first. New ones are set only when every character is "\n" or "\t":
    // "\n\t" gives {Return, Tab}, while "\n-", an empty text or nullopt gives none, so the
    // separator can only be a suffix.
    separatorText_ = text;
    separatorKeyCodes_.reset();
    if (!text || text->empty()) return;
    std::vector<std::uint16_t> keys;
    for (const char c : *text) {
        if (c == '\n')
            keys.push_back(platform::keycode::returnKey);
        else if (c == '\t')
            keys.push_back(platform::keycode::tab);
        else
            return;
    }
    separatorKeyCodes_ = std::move(keys);
}

bool BatchPasteTransformController::sendsSeparatorKeystrokes() const {
    return separatorKeyCodes_ && !separatorKeyCodes_->empty() && !forbidsSendingKeystrokes_;
}

void BatchPasteTransformController::transformBeforePastingItem(bool lastItem) {
    // A substitute left from an item whose paste never ended must not lend this item its
    // separator a second time.
    removeSubstituteTransformer();
    const auto substitute = substituteTransformer();
    setSeparatorText(substitute ? substitute->separatorTextToInsert() : std::nullopt);
    // The substitute is non-null here, because a null substitute set the separator to nullopt. The
    // suffix applies only when the separator is not typed and the item is not the last.
    if (separatorText_ && !separatorText_->empty() && !sendsSeparatorKeystrokes() && !lastItem)
        substitute->addSuffix(*separatorText_);
}

void BatchPasteTransformController::transformAfterPastingItem(bool lastItem,
                                                              std::function<void()> andThen) {
    removeSubstituteTransformer();
    // With no key codes, keystrokes forbidden, or the last item, `andThen` runs synchronously.
    if (!sendsSeparatorKeystrokes() || lastItem) {
        if (andThen) andThen();
        return;
    }
    // The key codes are copied into the closure, so a later setSeparatorText cannot change a
    // delayed press. `andThen` runs even when pressing fails.
    auto press = [keys = *separatorKeyCodes_, andThen = std::move(andThen)] {
        if (!pressKeysInFrontmostApp(keys, PasteHelper::URLScheme()))
            OV::logMessage("Can't type the separator between pasted clippings");
        if (andThen) andThen();
    };
    const double delay =
        platform::UserDefaults::standard().doubleForKey("BatchPastingDelayBeforeSeparator");
    // A zero delay presses at once, inside this call.
    if (delay == 0)
        press();
    else
        runAfterDelayOnMainQueue(std::move(press), delay);
}
