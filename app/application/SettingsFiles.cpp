#include "app/application/SettingsFiles.h"

#include "app/preview/PCPContainerVC.h"
#include "app/queue_window/QueueWindow.h"
#include "capture/clipboard/PasteboardMonitor.h"
#include "foundation/ui_support/RateAppController.h"
#include "sync/SyncStatusObserver.h"

void registerStateAndRenamedKeys(platform::UserDefaults& defaults) {
    defaults.registerRenamedKey("iCloudSyncEnabled", OV::Sync::SyncStatusObserver::kSyncEnabledKey);
    // Written at each clipboard change, save, use or resize: batched.
    defaults.registerStateKeys({
        PasteboardMonitor::processedChangeCountKey,
        "isSaveToMOCInProgress",
        "LastPasteboardRecording",
        "LastPasteboardRecordingTimestamp",
        RateAppController::usageCountKey,
        RateAppController::nextReminderDateKey,
        PCPContainerVC::widthKey,
        PCPContainerVC::heightKey,
        QueueWindow::sizeKey,
        QueueWindow::positionKey,
        OV::Sync::SyncStatusObserver::kProgressKey,
        OV::Sync::SyncStatusObserver::kProgressDetailKey,
    });
    // Set before work that may end the program and read at the next start: on disk before
    // the work begins. Rich text that crashed the reader, clippings that crashed the cache
    // (kept here once found in the cache's own marks file, or set here when that file can't
    // be written), the sync engine's mark of a downloaded batch being integrated (twice per
    // batch).
    defaults.registerStateKeys({"BadDataForAttrStr_*", "tovrelle-store://*", "Integrating*"},
                               platform::UserDefaults::StateWrite::atOnce);
}

void openSettingsFiles(platform::UserDefaults& defaults, platform::RunLoop& loop) {
    registerStateAndRenamedKeys(defaults);
    defaults.watchFile(loop);
    defaults.batchStateWrites(loop, stateWriteInterval);
}

void closeSettingsFiles(platform::UserDefaults& defaults) {
    defaults.stopWatchingFile();
    defaults.flushState();
}
