#pragma once

#include "foundation/observing/IndexPath.h"
#include "platform/base/NotificationCenter.h"

#include <any>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The notifications by which a fetched-results delegate relays its controller's changes,
// posted on the default center with the delegate as sender. Their user info, by key:
// "controller" (Controller, below), "anObject" (Object), "indexPath" and "newIndexPath"
// (IndexPath, each only when the controller gave one), "type" (std::size_t, the
// controller's change type), "sectionInfo" (SectionInfo), "sectionIndex" (std::size_t).
inline constexpr char FRCWillChangeContent[] = "FRCWillChangeContent";
inline constexpr char FRCDidChangeObject[] = "FRCDidChangeObject";
inline constexpr char FRCDidChangeSection[] = "FRCDidChangeSection";
inline constexpr char FRCDidChangeContent[] = "FRCDidChangeContent";

// Turns the four notifications of one fetched-results delegate into four blocks. The owner
// keeps the observer for as long as it wants the blocks:
//
//     frcObserver_ = FRCObserver<Controller, Object, SectionInfo>::create(delegate);
//     frcObserver_->setFrcDidChangeContent([this](const Controller&) { reload(); });
//
// Each block runs, when set, on the posting thread with the values of the notification's
// user info; a value that is missing, or not of the type listed above, is passed as the
// type's empty value.
template <class Controller, class Object, class SectionInfo> class FRCObserver {
public:
    using WillChangeContent = std::function<void(const Controller& controller)>;
    using DidChangeObject =
        std::function<void(const Controller& controller, const Object& object,
                           const std::optional<IndexPath>& indexPath, std::size_t type,
                           const std::optional<IndexPath>& newIndexPath)>;
    using DidChangeSection =
        std::function<void(const Controller& controller, const SectionInfo& sectionInfo,
                           std::size_t sectionIndex, std::size_t type)>;
    using DidChangeContent = std::function<void(const Controller& controller)>;

    // Observes the notifications posted by `delegate` (only those) on the default center.
    static std::shared_ptr<FRCObserver> create(const void* delegate) {
        std::shared_ptr<FRCObserver> observer(new FRCObserver());
        auto& center = platform::NotificationCenter::defaultCenter();
        FRCObserver* raw = observer.get();
        observer->willChangeContentToken_ =
            center.addObserver(FRCWillChangeContent, delegate, [raw](auto& notification) {
                if (auto block = raw->frcWillChangeContent_)
                    block(read<Controller>(notification, "controller"));
            });
        observer->didChangeObjectToken_ =
            center.addObserver(FRCDidChangeObject, delegate, [raw](auto& notification) {
                if (auto block = raw->frcDidChangeObject_)
                    block(read<Controller>(notification, "controller"),
                          read<Object>(notification, "anObject"),
                          readPath(notification, "indexPath"),
                          read<std::size_t>(notification, "type"),
                          readPath(notification, "newIndexPath"));
            });
        observer->didChangeSectionToken_ =
            center.addObserver(FRCDidChangeSection, delegate, [raw](auto& notification) {
                if (auto block = raw->frcDidChangeSection_)
                    block(read<Controller>(notification, "controller"),
                          read<SectionInfo>(notification, "sectionInfo"),
                          read<std::size_t>(notification, "sectionIndex"),
                          read<std::size_t>(notification, "type"));
            });
        observer->didChangeContentToken_ =
            center.addObserver(FRCDidChangeContent, delegate, [raw](auto& notification) {
                if (auto block = raw->frcDidChangeContent_)
                    block(read<Controller>(notification, "controller"));
            });
        return observer;
    }

    FRCObserver(const FRCObserver&) = delete;
    FRCObserver& operator=(const FRCObserver&) = delete;

    const WillChangeContent& frcWillChangeContent() const { return frcWillChangeContent_; }
    void setFrcWillChangeContent(WillChangeContent block) {
        frcWillChangeContent_ = std::move(block);
    }
    const DidChangeObject& frcDidChangeObject() const { return frcDidChangeObject_; }
    void setFrcDidChangeObject(DidChangeObject block) { frcDidChangeObject_ = std::move(block); }
    const DidChangeSection& frcDidChangeSection() const { return frcDidChangeSection_; }
    void setFrcDidChangeSection(DidChangeSection block) { frcDidChangeSection_ = std::move(block); }
    const DidChangeContent& frcDidChangeContent() const { return frcDidChangeContent_; }
    void setFrcDidChangeContent(DidChangeContent block) { frcDidChangeContent_ = std::move(block); }

private:
    FRCObserver() = default;

    template <class Value>
    static Value read(const platform::Notification& notification, const std::string& key) {
        auto found = notification.userInfo.find(key);
        if (found == notification.userInfo.end()) return Value{};
        const Value* value = std::any_cast<Value>(&found->second);
        return value ? *value : Value{};
    }

    static std::optional<IndexPath> readPath(const platform::Notification& notification,
                                             const std::string& key) {
        auto found = notification.userInfo.find(key);
        if (found == notification.userInfo.end()) return std::nullopt;
        const IndexPath* path = std::any_cast<IndexPath>(&found->second);
        return path ? std::optional<IndexPath>(*path) : std::nullopt;
    }

    WillChangeContent frcWillChangeContent_;
    DidChangeObject frcDidChangeObject_;
    DidChangeSection frcDidChangeSection_;
    DidChangeContent frcDidChangeContent_;
    // Last, so that the observations end before the blocks go.
    platform::ObserverToken willChangeContentToken_;
    platform::ObserverToken didChangeObjectToken_;
    platform::ObserverToken didChangeSectionToken_;
    platform::ObserverToken didChangeContentToken_;
};
