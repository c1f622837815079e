/*
 * Copies a value from an origin key path to a dependent key path. bindDependent records both ends
 * and the transformer, copies once, then observes the origin so that each change repeats the copy.
 * A two-way binding is a second ValueBinder, held in reverseBinder_, with the ends swapped and
 * isReverseBinder_ set, so its originValue runs the transformer backwards. Writes of equal values
 * are skipped, which stops the pair from echoing each other.
 */
#include "foundation/observing/ValueBinder.h"

#include "platform/base/SystemLog.h"

#include <utility>

// The constructor is private and copying is deleted, so every binder is made here and handed out
// as a shared_ptr.
std::shared_ptr<ValueBinder> ValueBinder::create() {
    return std::shared_ptr<ValueBinder>(new ValueBinder());
}

void ValueBinder::bindDependent(platform::KeyValueObservable& dependent,
                                std::string dependentKeyPath, platform::KeyValueObservable& origin,
                                std::string originKeyPath,
                                std::shared_ptr<const platform::ValueTransformer> transformer) {
    // The former binding ends first, in both directions: its reverse binder would carry the
    // value copied below back into the former origin.
    originToken_.reset();
    reverseBinder_.reset();
    dependent_ = &dependent;
    dependentKeyPath_ = std::move(dependentKeyPath);
    origin_ = &origin;
    originKeyPath_ = std::move(originKeyPath);
    transformer_ = std::move(transformer);
    // The reverse binder starts with both sides equal (the forward one has just copied its
    // origin): copying back at once would store a control's empty value for an unset
    // setting, which then no longer follows the setting's default.
    if (!isReverseBinder_) setDependentValueToOriginValue();
    // The callback ignores its argument and re-reads the origin through originValue, so the
    // transformer applies to every change, not only to the first copy.
    originToken_ =
        origin.addObserverForKeyPath(originKeyPath_, platform::KeyValueObservingOptions::none,
                                     [this](auto&) { setDependentValueToOriginValue(); });
    // A rebind while two-way builds a fresh reverse binder for the new pair of ends.
    if (twoWayBinding_) makeReverseBinder();
}

platform::Value ValueBinder::originValue() const {
    platform::Value value = origin_->valueForKeyPath(originKeyPath_);
    if (!transformer_) return value;
    // On the reverse binder the "origin" is the forward binder's dependent, so the reverse
    // transform turns dependent values back into origin values.
    return isReverseBinder_ ? transformer_->reverseTransformedValue(value)
                            : transformer_->transformedValue(value);
}

void ValueBinder::setDependentValueToOriginValue() {
    // dependent_ and origin_ are set together in bindDependent, so checking one covers both.
    if (!origin_) return;
    platform::Value value = originValue();
    // With two-way binding, a forward write wakes the reverse binder, which computes a value equal
    // to the origin's and stops here.
    if (dependent_->valueForKeyPath(dependentKeyPath_) == value) return;
    dependent_->setValueForKeyPath(dependentKeyPath_, value);
}

void ValueBinder::setTwoWayBinding(bool twoWayBinding) {
    // A repeated call with the same flag returns at once instead of rebuilding the reverse binder.
    if (twoWayBinding == twoWayBinding_) return;
    twoWayBinding_ = twoWayBinding;
    // When unbound (origin_ null), switching on only records the flag, and bindDependent makes the
    // reverse binder later.
    if (!twoWayBinding) {
        reverseBinder_.reset();
    } else if (origin_) {
        makeReverseBinder();
    }
}

void ValueBinder::makeReverseBinder() {
    auto reverse = create();
    // This must be set before bindDependent, so that the reverse binder skips the first copy and
    // transforms in reverse. Its own twoWayBinding_ stays false, so it makes no further binder.
    reverse->isReverseBinder_ = true;
    reverse->bindDependent(*origin_, originKeyPath_, *dependent_, dependentKeyPath_, transformer_);
    reverseBinder_ = std::move(reverse);
}

void ValueBinder::dumpValues(const std::string& prefix) const {
    if (!origin_) return;
    const platform::Value value = originValue();
    const platform::Value untransformed = origin_->valueForKeyPath(originKeyPath_);
    // Without a transformer both values are equal, and the bracketed source part stays empty.
    const std::string source =
        untransformed == value ? std::string() : "(<- " + untransformed.description() + ")";
    platform::systemLogFormat("%s: %s:%p '%s' %s <- %s:%p '%s' %s %s", prefix.c_str(),
                              dependent_->className().c_str(), static_cast<void*>(dependent_),
                              dependentKeyPath_.c_str(),
                              dependent_->valueForKeyPath(dependentKeyPath_).description().c_str(),
                              origin_->className().c_str(), static_cast<void*>(origin_),
                              originKeyPath_.c_str(), value.description().c_str(), source.c_str());
}
