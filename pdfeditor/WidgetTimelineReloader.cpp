/*
 * Turns store saves into delayed, coalesced timeline reloads. Each will-save notice is posted to
 * the main run loop and counted there against every configured widget it concerns, and each count
 * schedules a step 2 seconds later. Saves are not counted until the widget list has arrived from
 * the widget center.
 */
#include "pdfeditor/WidgetTimelineReloader.h"

#include "platform/base/RunLoop.h"
#include "platform/base/SystemLog.h"
#include "platform/store/Context.h"
#include "platform/store/Entity.h"

namespace {
constexpr double reloadDelay = 2.0; // seconds after the last save of a burst
}

WidgetTimelineReloader::WidgetTimelineReloader(std::shared_ptr<WidgetCenter> widgetCenter)
    : widgetCenter_(std::move(widgetCenter)) {}

WidgetTimelineReloader::~WidgetTimelineReloader() = default;

void WidgetTimelineReloader::observe(platform::store::Context& context) {
    std::weak_ptr<WidgetTimelineReloader> weak = weak_from_this();
    // The observer holds the reloader weakly, so the context does not keep it alive. The entity
    // names are read on the saving thread, and the sets keep each name only once.
    observations_.push_back(context.addWillSaveObserver([weak](platform::store::Context& saving) {
        auto self = weak.lock();
        if (!self) return;
        SaveNotice notice;
        notice.context = &saving;
        for (auto& object : saving.insertedObjects())
            notice.insertedEntities.insert(object->entity().name());
        for (auto& object : saving.updatedObjects())
            notice.updatedEntities.insert(object->entity().name());
        for (auto& object : saving.deletedObjects())
            notice.deletedEntities.insert(object->entity().name());
        self->willSave(std::move(notice));
    }));
}

void WidgetTimelineReloader::willSave(SaveNotice notice) {
    // The posted step holds a strong reference, so the reloader lives until the save is counted.
    platform::RunLoop::main().post(
        [self = shared_from_this(), notice = std::move(notice)] { self->countSave(notice); });
}

void WidgetTimelineReloader::countSave(const SaveNotice& notice) {
    if (!widgetInfos_) return;
    for (const WidgetInfo& info : *widgetInfos_) {
        if (!shouldReload(info, notice)) continue;
        ++scheduledReloads_[info.kind];
        platform::RunLoop::main().postAfter(
            reloadDelay,
            [self = shared_from_this(), kind = info.kind] { self->runScheduledReload(kind); });
    }
}

// Only the step of the last counted save finds the count at 1 and reloads.
void WidgetTimelineReloader::runScheduledReload(const std::string& kind) {
    auto found = scheduledReloads_.find(kind);
    // Example: three saves within 2 seconds set the count to 3. The three steps find 3, 2 and 1,
    // and only the last reloads, leaving 0. A missing entry counts as 1, so that step reloads.
    const int count = found == scheduledReloads_.end() ? 1 : found->second;
    if (count <= 1) widgetCenter_->reloadTimelines(kind);
    scheduledReloads_[kind] = count - 1;
}

void WidgetTimelineReloader::getLatestWidgetInfos() {
    widgetCenter_->getCurrentConfigurations(
        [self = shared_from_this()](WidgetCenter::Configurations result) {
            // The completion may come on any thread, so the result is applied on the main run
            // loop. On an error, the list already held stays as it was.
            platform::RunLoop::main().post([self, result = std::move(result)] {
                if (auto* infos = std::get_if<std::vector<WidgetInfo>>(&result))
                    self->widgetInfos_ = *infos;
                else
                    platform::systemLog("getLatestWidgetInfos(): " +
                                        std::get<platform::ErrorInfo>(result).description);
            });
        });
}

bool WidgetTimelineReloader::shouldReload(const WidgetInfo&, const SaveNotice&) {
    return false;
}
