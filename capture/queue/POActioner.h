// Not used by the program yet: an interface that offers copy, paste and open actions on clippings.
#pragma once

#include "platform/base/Notification.h"
#include "platform/base/ObserverToken.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class PasteboardContents;
class PasteboardContentsTransformer;
class PasteboardRecorder;

// Actions on clippings asked for by one side of the interface and carried out by another:
// copy to the clipboard, paste into a document, open. The asking side posts with the class
// functions; one POActioner, holding the recorder, carries out copies and opens. Pastes into
// a document are for whoever observes "pastePOsNotification".
//
//     auto actioner = POActioner::create();
//     actioner->setRecorder(recorder);
//     POActioner::postCopyPOsNotification({clipping}, nullptr);
//
// Notifications go to the default center with no sender: "copyPOsNotification" and
// "pastePOsNotification" carry the clippings (a Clippings) under the user-info key
// "object" and the overriding transformer, when one is given, under "transformer";
// "openPONotification" carries one clipping under "object".
//
// Opening follows a link clipping's address only when it is a web or mail address (http,
// https, mailto); any other address (a file, a program's own scheme, a desktop file) is
// first shown to the user, who may decline.
//
// Main thread: the recorder and the main context live there, so the notifications are
// posted there.
class POActioner {
public:
    using Clippings = std::vector<std::shared_ptr<PasteboardContents>>;
    using Transformer = std::shared_ptr<PasteboardContentsTransformer>;
    // Answers true to stop the action.
    using Veto = std::function<bool(const Clippings& clippings, const Transformer& transformer)>;

    static constexpr const char* copyPOsNotification = "copyPOsNotification";
    static constexpr const char* pastePOsNotification = "pastePOsNotification";
    static constexpr const char* openPONotification = "openPONotification";
    static constexpr const char* transformPOsNotification = "transformPOsNotification";

    // MARK: Process-wide settings a host makes

    static Veto disallowsCopyPOsNotification();
    static void setDisallowsCopyPOsNotification(Veto veto);
    static Veto disallowsPastePOsNotification();
    static void setDisallowsPastePOsNotification(Veto veto);
    static Veto disallowsSharePOsNotification();
    static void setDisallowsSharePOsNotification(Veto veto);
    static Veto disallowsTransformPOsNotification();
    static void setDisallowsTransformPOsNotification(Veto veto);
    // Which actions the host can carry out (YES and NO at start).
    static bool canCopyToClipboard();
    static void setCanCopyToClipboard(bool can);
    static bool canPasteIntoDocument();
    static void setCanPasteIntoDocument(bool can);

    // MARK: Asking

    // Posts unless the veto stops it; whether it was posted.
    static bool postCopyPOsNotification(const Clippings& clippings, const Transformer& transformer);
    static bool postPastePOsNotification(const Clippings& clippings,
                                         const Transformer& transformer);
    static void postOpenPONotification(const std::shared_ptr<PasteboardContents>& clipping);

    // MARK: Carrying out

    // Observes copies and opens from any sender until it goes.
    static std::unique_ptr<POActioner> create();
    POActioner(const POActioner&) = delete;
    POActioner& operator=(const POActioner&) = delete;

    std::shared_ptr<PasteboardRecorder> recorder() const;
    void setRecorder(std::shared_ptr<PasteboardRecorder> recorder);

    // Writes the clippings through the recorder (with the overriding transformer for this
    // write only) and marks them used, saving their context.
    void onCopyPOsNotification(const platform::Notification& notification);
    // Opens a link clipping's address; see above for the addresses that ask first.
    void onOpenPONotification(const platform::Notification& notification);

private:
    POActioner() = default;

    mutable std::mutex mutex_;
    std::shared_ptr<PasteboardRecorder> recorder_;
    platform::ObserverToken copyObserver_;
    platform::ObserverToken openObserver_;
};
