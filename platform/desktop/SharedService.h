#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace platform {

// The process-wide slot behind a desktop service's shared()/setShared(): one implementation
// at a time, chosen by the program or a test, and `StandIn` (the service's "nothing here"
// implementation) until then or after a reset to nullptr.
//
//     std::shared_ptr<HotKeys> HotKeys::shared() { return SharedService<HotKeys, NoHotKeys>::get();
//     }
template <class Service, class StandIn> class SharedService {
public:
    static std::shared_ptr<Service> get() {
        std::lock_guard lock(mutex_);
        return slot();
    }

    static void set(std::shared_ptr<Service> service) {
        if (!service) service = std::make_shared<StandIn>();
        std::lock_guard lock(mutex_);
        // The previous one is released outside the lock: its destructor may use the slot.
        std::swap(slot(), service);
    }

private:
    static std::shared_ptr<Service>& slot() {
        static std::shared_ptr<Service> service = std::make_shared<StandIn>();
        return service;
    }

    static inline std::mutex mutex_;
};

} // namespace platform
