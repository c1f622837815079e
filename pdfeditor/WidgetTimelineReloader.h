// Not used by the program yet: desktop widgets that show clippings.
#pragma once

#include "pdfeditor/WidgetCenter.h"
#include "platform/base/ObserverToken.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform {
class RunLoop;
}
namespace platform::store {
class Context;
}

// Keeps widget timelines in step with the store: for each configured widget that a save
// concerns, the widget's kind is reloaded 2 seconds after the last such save (bursts are
// coalesced, so a kind is reloaded once per burst).
//
// Which widgets a save concerns is shouldReload's answer; this class says no to all, so a
// subclass supplies the rule. Saves arrive through willSave() from any thread (observe()
// connects a store context); the counting, the widget list and the reloads all happen on
// the main run loop.
class WidgetTimelineReloader : public std::enable_shared_from_this<WidgetTimelineReloader> {
public:
    // What a save changed, taken on the saving thread before the save.
    struct SaveNotice {
        const void* context = nullptr; // which context saved; never dereferenced
        std::set<std::string> insertedEntities, updatedEntities, deletedEntities;
    };

    // Makes a reloader (or a subclass) and fetches the widget list.
    template <class Reloader = WidgetTimelineReloader, class... Arguments>
    static std::shared_ptr<Reloader> create(Arguments&&... arguments) {
        auto reloader = std::make_shared<Reloader>(std::forward<Arguments>(arguments)...);
        reloader->getLatestWidgetInfos();
        return reloader;
    }

    explicit WidgetTimelineReloader(std::shared_ptr<WidgetCenter> widgetCenter);
    virtual ~WidgetTimelineReloader();
    WidgetTimelineReloader(const WidgetTimelineReloader&) = delete;
    WidgetTimelineReloader& operator=(const WidgetTimelineReloader&) = delete;

    // Follows the saves of `context` for as long as the reloader lives.
    void observe(platform::store::Context& context);
    // A save is about to happen; safe from any thread.
    virtual void willSave(SaveNotice notice);
    // Fetches the configured widgets again (the host calls it when they may have changed).
    virtual void getLatestWidgetInfos();
    virtual bool shouldReload(const WidgetInfo& widgetInfo, const SaveNotice& notice);

    // Main run loop only.
    const std::optional<std::vector<WidgetInfo>>& widgetInfos() const { return widgetInfos_; }
    const std::map<std::string, int>& scheduledReloads() const { return scheduledReloads_; }

private:
    void countSave(const SaveNotice& notice);
    void runScheduledReload(const std::string& kind);

    std::shared_ptr<WidgetCenter> widgetCenter_;
    std::optional<std::vector<WidgetInfo>> widgetInfos_;
    std::map<std::string, int> scheduledReloads_;
    std::vector<platform::ObserverToken> observations_;
};
