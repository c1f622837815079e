#include "foundation/observing/Notificationer.h"

#include "platform/base/NotificationCenter.h"

#include <utility>

namespace {

const char* const payloadKey = "object";

} // namespace

std::shared_ptr<Notificationer> Notificationer::createWithName(std::string name, const void* sender,
                                                               Action action) {
    // The block owns its action rather than pointing back here: a post under way on another
    // thread may still be calling it after this object has gone.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        std::move(name), sender, [action = std::move(action)](const platform::Notification& note) {
            const auto found = note.userInfo.find(payloadKey);
            action(found == note.userInfo.end() ? std::any() : found->second);
        });
    return std::shared_ptr<Notificationer>(new Notificationer(std::move(token)));
}

void Notificationer::notify(const std::string& name, std::any payload, const void* sender) {
    platform::UserInfo userInfo;
    if (payload.has_value()) userInfo.emplace(payloadKey, std::move(payload));
    platform::NotificationCenter::defaultCenter().post(name, sender, std::move(userInfo));
}
