#pragma once

#include "platform/base/ObserverToken.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::store {

// The observers of one signal of a store or context. add() hands out the token that
// keeps the registration; send() calls every observer registered when it starts, on the
// sending thread. Registration and sending may happen on different threads; an observer
// removed while a send is under way may still get that one call.
template <class Signature> class CallbackList;

template <class... Args> class CallbackList<void(Args...)> {
public:
    using Callback = std::function<void(Args...)>;

    ObserverToken add(Callback callback) {
        std::lock_guard lock(state_->mutex);
        std::uint64_t id = ++state_->lastID;
        state_->entries.push_back({id, std::move(callback)});
        state_->count = state_->entries.size();
        return ObserverToken([weak = std::weak_ptr<State>(state_), id] {
            if (auto state = weak.lock()) {
                std::lock_guard lock(state->mutex);
                std::erase_if(state->entries, [id](const Entry& entry) { return entry.id == id; });
                state->count = state->entries.size();
            }
        });
    }

    // Cheap enough to ask on every change (no lock).
    bool empty() const { return state_->count == 0; }

    void send(Args... args) const {
        std::vector<Entry> entries;
        {
            std::lock_guard lock(state_->mutex);
            entries = state_->entries;
        }
        for (const Entry& entry : entries)
            entry.callback(args...);
    }

private:
    struct Entry {
        std::uint64_t id;
        Callback callback;
    };
    struct State {
        mutable std::mutex mutex;
        std::uint64_t lastID = 0;
        std::vector<Entry> entries;
        std::atomic<std::size_t> count = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace platform::store
