/*
 * Gives every observable a demangled class name for log lines and a map of attached objects. The
 * map is made on first attach and lives as long as the object, releasing the attached objects with
 * it.
 */
#include "platform/base/KeyValueObservable.h"

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>
#include <utility>

namespace platform {

KeyValueObservable::~KeyValueObservable() = default;

std::string KeyValueObservable::className() const {
    // typeid on the dereferenced object names its dynamic class, since the class is polymorphic.
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // On failure __cxa_demangle returns null with a nonzero status, so the mangled name is used,
    // and freeing the null pointer does nothing.
    std::string name = status == 0 ? demangled : mangled;
    std::free(demangled);
    return name;
}

std::shared_ptr<void> KeyValueObservable::associatedObject(const void* key) const {
    if (!associatedObjects_) return nullptr;
    auto found = associatedObjects_->find(key);
    return found == associatedObjects_->end() ? nullptr : found->second;
}

void KeyValueObservable::setAssociatedObject(const void* key, std::shared_ptr<void> object) {
    // The replaced object is released only once the map is consistent again, since its
    // destructor may attach or detach objects itself.
    std::shared_ptr<void> replaced;
    if (object) {
        if (!associatedObjects_)
            associatedObjects_ = std::make_unique<std::map<const void*, std::shared_ptr<void>>>();
        replaced = std::exchange((*associatedObjects_)[key], std::move(object));
    } else if (associatedObjects_) {
        if (auto found = associatedObjects_->find(key); found != associatedObjects_->end()) {
            replaced = std::move(found->second);
            associatedObjects_->erase(found);
        }
    }
}

} // namespace platform
