#pragma once

#include "platform/base/ObserverToken.h"

#include <any>
#include <functional>
#include <memory>
#include <string>

// A notification observer that lasts exactly as long as its owner keeps it, and the
// matching way to post: one payload value per notification, handed straight to the
// observer's block. The clipping event bus is built on it.
//
//     observer_ = Notificationer::createWithName("CurrentDisplayListUpdated", controller,
//                                                [this](const std::any&) { reload(); });
//     ...
//     Notificationer::notify("CurrentDisplayListUpdated", {}, controller);
//
// Everything goes through the default platform::NotificationCenter: observers run on the
// posting thread, and a Notificationer made elsewhere with plain NotificationCenter calls
// sees the same notifications (the payload is the user-info value "object").
class Notificationer {
public:
    // Gets the payload of each notification; an empty std::any when it came without one.
    using Action = std::function<void(const std::any& payload)>;

    // Runs `action` for every notification named `name` posted by `sender` (by anyone
    // when null), until the Notificationer is dropped.
    static std::shared_ptr<Notificationer> createWithName(std::string name, const void* sender,
                                                          Action action);

    // Posts `name` with `sender` as its sender and, when `payload` holds a value, the user
    // info {"object": payload}; without one the notification carries no user info.
    static void notify(const std::string& name, std::any payload, const void* sender);

    Notificationer(const Notificationer&) = delete;
    Notificationer& operator=(const Notificationer&) = delete;

private:
    explicit Notificationer(platform::ObserverToken token) : token_(std::move(token)) {}

    platform::ObserverToken token_;
};
