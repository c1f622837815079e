#pragma once

#include <functional>
#include <utility>

namespace platform {

// The handle of a registration (a notification observer, a user-defaults key observer):
// the registration lasts as long as the token does. Destroying the token, or calling
// reset(), runs the removal function it was made with, exactly once; after that the
// registration is gone.
//
// Keep the token in the object whose code the callback runs (a member), so the callback
// cannot outlive its owner:
//
//     token_ = NotificationCenter::defaultCenter().addObserver(name, nullptr, block);
//
// Tokens move (the moved-from token becomes empty and removes nothing) but never copy,
// since two copies would remove the same registration twice. A default-made token is
// empty. Assigning over a token that still holds a registration removes that one first.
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

    // Ends the registration now; the token is empty afterwards. Harmless on an empty token.
    void reset() {
        // Taken out first, so a removal function that ends up resetting this token again
        // (through the object that owns it) finds it empty.
        if (auto remove = std::exchange(remove_, {})) remove();
    }

    // True while the token still holds a registration.
    explicit operator bool() const { return static_cast<bool>(remove_); }

private:
    std::function<void()> remove_;
};

} // namespace platform
