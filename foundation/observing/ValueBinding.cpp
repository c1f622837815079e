/*
 * Keeps the binders in a map attached to the receiver as an associated object. bindKeyPath creates
 * the map on first use and stores the binder under the receiver's key path. unbindKeyPath erases
 * that entry and detaches the map once it is empty, so myValueBinders answers null again.
 */
#include "foundation/observing/ValueBinding.h"

#include <utility>

namespace {

// Its address is the key under which the binders hang on their receiver.
const char bindersKey = 0;

ValueBinders* bindersOf(const platform::KeyValueObservable& receiver) {
    // bindersKey lives in an anonymous namespace, so only this file can store under its address,
    // and the cast matches what it stores.
    return static_cast<ValueBinders*>(receiver.associatedObject(&bindersKey).get());
}

} // namespace

std::shared_ptr<ValueBinder>
bindKeyPath(platform::KeyValueObservable& receiver, const std::string& keyPath,
            platform::KeyValueObservable& object, const std::string& objectKeyPath,
            std::shared_ptr<const platform::ValueTransformer> transformer) {
    auto binder = ValueBinder::create();
    // The binder is bound before it is stored, so the receiver already holds the object's value
    // when this returns.
    binder->bindDependent(receiver, keyPath, object, objectKeyPath, std::move(transformer));
    ValueBinders* binders = bindersOf(receiver);
    if (!binders) {
        auto created = std::make_shared<ValueBinders>();
        // The raw pointer is taken before the shared_ptr is moved into the receiver, which then
        // keeps the map alive.
        binders = created.get();
        receiver.setAssociatedObject(&bindersKey, std::move(created));
    }
    // The replaced binder is released only after the map holds the new one.
    std::shared_ptr<ValueBinder> replaced = std::exchange((*binders)[keyPath], binder);
    return binder;
}

void unbindKeyPath(platform::KeyValueObservable& receiver, const std::string& keyPath) {
    ValueBinders* binders = bindersOf(receiver);
    if (!binders) return;
    auto found = binders->find(keyPath);
    if (found == binders->end()) return;
    // Moving the binder out first means it is released at the end of the function, after the map
    // no longer lists it.
    std::shared_ptr<ValueBinder> removed = std::move(found->second);
    binders->erase(found);
    if (binders->empty()) receiver.setAssociatedObject(&bindersKey, nullptr);
}

const ValueBinders* myValueBinders(const platform::KeyValueObservable& receiver) {
    return bindersOf(receiver);
}
