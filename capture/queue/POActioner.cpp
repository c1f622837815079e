/*
 * Keeps process-wide vetoes and capability flags behind one mutex, posts copy, paste and open
 * requests as default-center notifications, and carries out copies and opens in whichever
 * POActioner observes them. A copy or paste post first asks its veto. The copy handler writes the
 * clippings through the recorder, with an optional transformer for that write alone, then bumps
 * their use date and count and saves. The open handler reads a link clipping's address and opens
 * it, asking the user first for any scheme but http, https and mailto.
 */
#include "capture/queue/POActioner.h"

#include "capture/recording/PasteboardRecorder.h"
#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PresentationType.h"
#include "platform/base/ASCII.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/URL.h"
#include "platform/desktop/Alerts.h"
#include "platform/desktop/Workspace.h"

#include <algorithm>
#include <any>
#include <array>

namespace {

// One static instance holds all settings; every access goes through read or write, which lock
// `mutex`.
struct Settings {
    std::mutex mutex;
    POActioner::Veto disallowsCopy;
    POActioner::Veto disallowsPaste;
    POActioner::Veto disallowsShare;
    POActioner::Veto disallowsTransform;
    bool canCopyToClipboard = true;
    bool canPasteIntoDocument = false;
};

Settings& settings() {
    static Settings shared;
    return shared;
}

// Takes a pointer to a Settings member, so one pair of helpers serves all six settings; read hands
// back a copy the caller uses without the lock.
template <typename T> T read(T Settings::*field) {
    std::lock_guard lock(settings().mutex);
    return settings().*field;
}

template <typename T> void write(T Settings::*field, T value) {
    std::lock_guard lock(settings().mutex);
    settings().*field = std::move(value);
}

bool postUnlessVetoed(const char* name, POActioner::Veto Settings::*veto,
                      const POActioner::Clippings& clippings,
                      const POActioner::Transformer& transformer) {
    // The veto is copied out before it is called, so it runs without the settings mutex held and
    // may itself call a setter without deadlocking. No veto, or one answering false, lets the post
    // through.
    if (auto disallows = read(veto); disallows && disallows(clippings, transformer)) return false;
    platform::UserInfo userInfo{{"object", clippings}};
    // The "transformer" key is added only when one is given; the handler then leaves its
    // Transformer empty.
    if (transformer) userInfo.emplace("transformer", transformer);
    platform::NotificationCenter::defaultCenter().post(name, nullptr, std::move(userInfo));
    return true;
}

// Addresses that open in a browser or a mail program, which is what a link clipping is for.
// Anything else may start a program or open a local file, so the user sees it first.
bool opensWithoutAsking(const platform::URL& url) {
    // Lowercased first, so "HTTPS" or "MailTo" also opens without asking.
    const std::string scheme = platform::asciiLowercased(url.scheme());
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

bool userAgreesToOpen(const platform::URL& url) {
    platform::AlertRequest alert;
    alert.message = "Open this address?";
    alert.informativeText = "\"" + url.absoluteString() +
                            "\" is not a web or mail address. Opening it may start a program or "
                            "open a file on this computer.";
    alert.buttons = {"Open", "Cancel"};
    // Only the first button, "Open", counts as consent; Cancel or any other response declines.
    return platform::Alerts::shared()->runModal(alert).code == platform::AlertResponse::firstButton;
}

} // namespace

POActioner::Veto POActioner::disallowsCopyPOsNotification() {
    return read(&Settings::disallowsCopy);
}
void POActioner::setDisallowsCopyPOsNotification(Veto veto) {
    write(&Settings::disallowsCopy, std::move(veto));
}
POActioner::Veto POActioner::disallowsPastePOsNotification() {
    return read(&Settings::disallowsPaste);
}
void POActioner::setDisallowsPastePOsNotification(Veto veto) {
    write(&Settings::disallowsPaste, std::move(veto));
}
POActioner::Veto POActioner::disallowsSharePOsNotification() {
    return read(&Settings::disallowsShare);
}
void POActioner::setDisallowsSharePOsNotification(Veto veto) {
    write(&Settings::disallowsShare, std::move(veto));
}
POActioner::Veto POActioner::disallowsTransformPOsNotification() {
    return read(&Settings::disallowsTransform);
}
void POActioner::setDisallowsTransformPOsNotification(Veto veto) {
    write(&Settings::disallowsTransform, std::move(veto));
}
bool POActioner::canCopyToClipboard() {
    return read(&Settings::canCopyToClipboard);
}
void POActioner::setCanCopyToClipboard(bool can) {
    write(&Settings::canCopyToClipboard, can);
}
bool POActioner::canPasteIntoDocument() {
    return read(&Settings::canPasteIntoDocument);
}
void POActioner::setCanPasteIntoDocument(bool can) {
    write(&Settings::canPasteIntoDocument, can);
}

bool POActioner::postCopyPOsNotification(const Clippings& clippings,
                                         const Transformer& transformer) {
    return postUnlessVetoed(copyPOsNotification, &Settings::disallowsCopy, clippings, transformer);
}

bool POActioner::postPastePOsNotification(const Clippings& clippings,
                                          const Transformer& transformer) {
    return postUnlessVetoed(pastePOsNotification, &Settings::disallowsPaste, clippings,
                            transformer);
}

// Opens are never vetoed; a null clipping is still posted, and the handler then does nothing.
void POActioner::postOpenPONotification(const std::shared_ptr<PasteboardContents>& clipping) {
    platform::NotificationCenter::defaultCenter().post(openPONotification, nullptr,
                                                       {{"object", clipping}});
}

std::unique_ptr<POActioner> POActioner::create() {
    // Built with new because the constructor is private, out of std::make_unique's reach.
    std::unique_ptr<POActioner> actioner(new POActioner());
    auto& center = platform::NotificationCenter::defaultCenter();
    POActioner* self = actioner.get(); // the tokens end the observations before it goes
    actioner->copyObserver_ =
        center.addObserver(copyPOsNotification, nullptr, [self](const platform::Notification& n) {
            self->onCopyPOsNotification(n);
        });
    actioner->openObserver_ =
        center.addObserver(openPONotification, nullptr, [self](const platform::Notification& n) {
            self->onOpenPONotification(n);
        });
    return actioner;
}

std::shared_ptr<PasteboardRecorder> POActioner::recorder() const {
    std::lock_guard lock(mutex_);
    return recorder_;
}

void POActioner::setRecorder(std::shared_ptr<PasteboardRecorder> recorder) {
    std::lock_guard lock(mutex_);
    recorder_ = std::move(recorder);
}

void POActioner::onCopyPOsNotification(const platform::Notification& notification) {
    const auto object = notification.userInfo.find("object");
    if (object == notification.userInfo.end()) return;
    // A missing "object" ignores the notification; one of another type makes std::any_cast throw
    // std::bad_any_cast.
    const auto& clippings = std::any_cast<const Clippings&>(object->second);
    Transformer transformer;
    if (auto found = notification.userInfo.find("transformer");
        found != notification.userInfo.end())
        transformer = std::any_cast<Transformer>(found->second);

    // Without a recorder nothing is written, but the clippings are still marked used below.
    if (const auto writer = recorder()) {
        // The overriding transformer serves this write only, even when the write throws.
        struct Restore {
            PasteboardRecorder& recorder;
            ~Restore() { recorder.setTempContentsTransformer(nullptr); }
        } restore{*writer};
        // Set just before the write it must serve; Restore clears it when this block ends.
        writer->setTempContentsTransformer(transformer);
        writer->setCurrentPasteboardObjects(
            PasteboardRecorder::CurrentObjects(clippings.begin(), clippings.end()));
    }
    // One timestamp for the whole batch, so all the clippings share the same last-use date.
    const platform::Date now = platform::Date::now();
    for (const auto& clipping : clippings) {
        clipping->setLastUseDate(now);
        clipping->setUseCount(clipping->useCount() + 1);
    }
    // Only the first clipping's context is saved; an empty list, or a first clipping without a
    // context, saves nothing.
    if (!clippings.empty() && clippings.front()->context())
        saveOrError(*clippings.front()->context(), "Can't save new use date and count");
}

void POActioner::onOpenPONotification(const platform::Notification& notification) {
    const auto object = notification.userInfo.find("object");
    if (object == notification.userInfo.end()) return;
    // Here "object" must hold a shared_ptr<PasteboardContents> itself, not the Clippings vector a
    // copy carries.
    const auto clipping = std::any_cast<std::shared_ptr<PasteboardContents>>(object->second);
    if (!clipping) return;
    std::optional<platform::URL> url;
    clipping->preserveAnyFaultsOfItemsDuring([&] {
        const auto wrapper = clipping->itemsWrapper();
        // Only a clipping presented as a link is opened; any other, or one without an items
        // wrapper, leaves url empty.
        if (!wrapper || presentationTypeOfKinds(wrapper->kinds()) != PresentationType::link) return;
        if (const auto link = wrapper->readLink())
            if (const auto text = linkStringOfObject(*link)) url = platform::URL::parse(*text);
    });
    if (!url) return;
    // A web or mail address opens directly; a file address or a program's own scheme shows the
    // alert and opens only when the user picks Open.
    if (!opensWithoutAsking(*url) && !userAgreesToOpen(*url)) return;
    platform::Workspace::shared()->openURL(*url);
}
