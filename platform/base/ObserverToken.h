#pragma once

#include <functional>
#include <utility>

namespace platform {

// The registration of an observer, held by whoever wants the callbacks. Destroying or
// resetting the token ends the registration: it runs the removal function that the
// observed object handed out, exactly once. Movable (the registration moves with it), not
// copyable.
//
//     platform::ObserverToken token_ = defaults.addObserver("Sound", [this](auto&) { ... });
//     ...
//     token_.reset();   // no more callbacks
class ObserverToken {
public:
    ObserverToken() = default;
    explicit ObserverToken(std::function<void()> remove) : remove_(std::move(remove)) {}
    ObserverToken(ObserverToken&& other) noexcept : remove_(std::exchange(other.remove_, {})) {}
    ObserverToken& operator=(ObserverToken&& other) noexcept {
        if (this != &other) {
            reset();
            remove_ = std::exchange(other.remove_, {});
        }
        return *this;
    }
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ~ObserverToken() { reset(); }

    // Ends the registration now; does nothing when it has already ended.
    void reset() {
        if (auto remove = std::exchange(remove_, {})) remove();
    }

    bool isActive() const { return static_cast<bool>(remove_); }

private:
    std::function<void()> remove_;
};

} // namespace platform
