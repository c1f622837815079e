#pragma once

#include "platform/base/KeyValueChange.h"
#include "platform/base/ObserverToken.h"

#include <functional>
#include <memory>

namespace platform {

// The observers of one observable property, and the calls that tell them of a change.
// Observable, ObservableArray and hand-written KeyValueObservable classes keep one per
// property:
//
//     platform::KeyValueObservers observers_;
//     ...
//     ObserverToken addObserver(KeyValueObservingOptions options, Observer observer) {
//         return observers_.add(options, std::move(observer));
//     }
//     void setTitle(std::string title) {
//         observers_.notify({KeyValueChangeKind::setting, {}, true});
//         title_ = std::move(title);
//         observers_.notify({KeyValueChangeKind::setting, {}, false});
//     }
//
// `notify` calls the observers in the order they registered, on the calling thread,
// skipping those without the prior option for a prior notification. An observer removed
// during a notification (by an earlier observer, or from another thread) is not called
// from then on; one added during it hears from the next notification on. Observers may
// change the property again, and add or remove observers, from inside their calls.
//
// Registration and removal are safe from any thread, and a token may outlive the
// property: its removal then does nothing.
class KeyValueObservers {
public:
    using Observer = std::function<void(const KeyValueChange&)>;

    KeyValueObservers();
    ~KeyValueObservers();
    KeyValueObservers(const KeyValueObservers&) = delete;
    KeyValueObservers& operator=(const KeyValueObservers&) = delete;

    [[nodiscard]] ObserverToken add(KeyValueObservingOptions options, Observer observer);

    void notify(const KeyValueChange& change) const;

private:
    struct Registry;
    std::shared_ptr<Registry> registry_;
};

} // namespace platform
