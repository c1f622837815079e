#pragma once

#include "platform/base/Notification.h"
#include "platform/base/ObserverToken.h"

#include <functional>
#include <memory>
#include <string>

namespace platform {

// Broadcasts named notifications to whoever registered for them.
// Parts of the program that must not know each other talk through
// it: the poster names the event, observers pick the events they care about.
//
//     token_ = NotificationCenter::defaultCenter().addObserver(
//         "CurrentDisplayListUpdated", nullptr, [this](const Notification&) { reload(); });
//     ...
//     NotificationCenter::defaultCenter().post("CurrentDisplayListUpdated", this);
//
// Delivery is synchronous: post() calls every matching observer on the posting thread, in
// the order they registered, and returns after the last one. Observers that want another
// thread hop there themselves (DispatchQueue::main().async).
//
// An observation lasts as long as its token. A token destroyed during a post (by an
// earlier observer, or on another thread) keeps its observer from being called from then
// on; a call already under way on another thread still finishes. Observers added during a
// post hear from the next post on. Observers may post, add and remove observers from
// inside their blocks. All of it is safe from any thread.
class NotificationCenter {
public:
    using Block = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The program's center. Lives for the whole run.
    static NotificationCenter& defaultCenter();

    // Calls `block` for every notification named `name` (any name when empty) posted by
    // `sender` (anyone when null), until the token is destroyed or reset. Tokens may
    // outlive the center.
    [[nodiscard]] ObserverToken addObserver(std::string name, const void* sender, Block block);

    void post(const std::string& name, const void* sender = nullptr, UserInfo userInfo = {});

private:
    struct Registry;
    std::shared_ptr<Registry> registry_;
};

} // namespace platform
