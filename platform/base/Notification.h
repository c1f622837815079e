#pragma once

#include <any>
#include <map>
#include <string>

namespace platform {

// The extra values a notification carries, by key (its user info). Empty when
// the poster gave none. Readers take values out with std::any_cast of the type the
// poster documents.
using UserInfo = std::map<std::string, std::any>;

// What a NotificationCenter observer receives: the notification's name, the object that
// posted it (compared by address only, never dereferenced by the center; may be null), and
// its user info.
struct Notification {
    std::string name;
    const void* sender = nullptr;
    UserInfo userInfo;
};

} // namespace platform
