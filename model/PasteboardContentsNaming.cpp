// Not used by the program yet: an interface that names clippings, such as the clipping preview.
// The naming of clippings from their contents (members of PasteboardContents).

#include "foundation/net/URLConnection.h"
#include "foundation/text/HTMLEscaping.h"
#include "model/ContextExtras.h"
#include "model/FCPXClippingUnarchiver.h"
#include "model/Kinds.h"
#include "model/ManagedObjectExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PresentationType.h"
#include "platform/base/ASCII.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/UserDefaults.h"
#include "platform/store/Context.h"

#include <algorithm>

namespace {

// The timeout set on each page-title connection.
constexpr double pageTitleTimeout = 5;

// Header names are compared ignoring case, and the value only has to contain `part`. So
// "content-type: Text/HTML; charset=utf-8" matches "Content-Type" with "text/html".
bool headerContains(const OV::URLConnection::Headers& headers, std::string_view name,
                    std::string_view part) {
    for (const auto& [key, value] : headers)
        if (platform::equalsIgnoringAsciiCase(key, name) &&
            platform::containsIgnoringAsciiCase(value, part))
            return true;
    return false;
}

} // namespace

void PasteboardContents::mayDeriveNameAndDo(std::function<void(bool named)> completion) {
    // A clipping that is already named, or that has no context, is left alone at once.
    if (name() || !context()) return completion(false);
    auto self = std::static_pointer_cast<PasteboardContents>(shared_from_this());
    // The context is held weakly, so a pending proposal, which can take a network round trip,
    // doesn't keep the context alive.
    std::weak_ptr<platform::store::Context> weakContext = context()->shared_from_this();
    proposeNameAndDo([self, weakContext, completion](const std::optional<std::string>& proposal) {
        auto context = weakContext.lock();
        // A gone context, a missing proposal and an empty proposal all end the same way: nothing
        // is named.
        if (!context || !proposal || proposal->empty()) return completion(false);
        context->perform([self, context, completion, name = *proposal] {
            // This runs later on the context's queue. If the clipping was deleted, removed or
            // named in the meantime, the proposal is dropped and the name is not overwritten.
            if (self->isDeleted() || !self->context() || self->name()) return completion(false);
            self->setName(name);
            saveOrError(*context, "Can't save derived contents name");
            completion(true);
        });
    });
}

void PasteboardContents::proposeNameAndDo(NameProposal completion) {
    // The default proposes nothing. The branches only choose what to call, and the call runs after
    // preserveAnyFaultsOfItemsDuring returns.
    std::function<void()> propose = [completion] { completion(std::nullopt); };
    preserveAnyFaultsOfItemsDuring([&] {
        auto wrapper = itemsWrapper();
        if (!wrapper) return;
        std::uint64_t kinds = wrapper->kinds();
        auto type = presentationTypeOfKinds(kinds);
        // Links are tested first, so a link clipping takes that path even when the video-editor
        // bit is set as well.
        if (type == PresentationType::link) {
            // The captured shared pointer keeps the clipping alive until the deferred call runs.
            propose = [this, self = shared_from_this(), completion] {
                proposeNameForLinkAndDo(completion);
            };
        } else if (kinds & Kinds::videoEditorClipData) {
            propose = [this, self = shared_from_this(), completion] {
                proposeNameForFCPXDataAndDo(completion);
            };
        } else if (type == PresentationType::pdf) {
            // The PDF is read while the items are available, and only its title is kept for the
            // deferred call.
            auto pdf = wrapper->readPDF();
            auto title = pdf ? pdf->title() : std::nullopt;
            propose = [completion, title] { completion(title); };
        }
    });
    propose();
}

void PasteboardContents::proposeNameForLinkAndDo(NameProposal completion) {
    std::optional<std::string> link;
    preserveAnyFaultsOfItemsDuring([&] {
        auto wrapper = itemsWrapper();
        auto object = wrapper ? wrapper->readLink() : std::nullopt;
        if (object) link = linkStringOfObject(*object);
    });
    // Contents that give no link string propose nothing.
    if (!link) return completion(std::nullopt);
    proposeNameForWebLink(*link, std::move(completion));
}

void PasteboardContents::proposeNameForWebLink(const std::string& address,
                                               NameProposal completion) {
    // The user default turns off all loading of page titles.
    if (platform::UserDefaults::standard().boolForKey("DisableLoadingTitlesFromWebLinks"))
        return completion(std::nullopt);
    auto url = platform::URL::parse(address);
    if (!url) return completion(std::nullopt);
    // Connections call back on the loop they were made on: the main one.
    platform::DispatchQueue::main().async([url = *url, completion] {
        auto connection = OV::URLConnection::create(
            {url, "GET", {{"Accept", "text/html"}, {"Accept-Charset", "utf-8"}}});
        connection->setTimeout(pageTitleTimeout);
        // The result tells whether the Content-Type header names text/html.
        connection->setOnResponse([](int, const OV::URLConnection::Headers& headers) {
            return headerContains(headers, "Content-Type", "text/html");
        });
        // Any connection error proposes nothing.
        connection->setOnError(
            [completion](const platform::ErrorInfo&) { completion(std::nullopt); });
        connection->setOnReceivingAllData([completion](const platform::Data& body) {
            // A body that is not valid UTF-8 proposes nothing. Otherwise the proposal is the
            // unescaped text between the first title markers.
            auto page = stringFromUTF8Data(body);
            completion(page ? OV::unescapedHTMLStringBetweenMarkers(*page, "<title>", "</title>")
                            : std::nullopt);
        });
        connection->start();
    });
}

void PasteboardContents::proposeNameForFCPXDataAndDo(NameProposal completion) {
    if (platform::UserDefaults::standard().boolForKey("DisableLoadingDisplayNamesFromFCPXData"))
        return completion(std::nullopt);
    auto distinct = distinctTypesAndData();
    auto found = distinct.find("com.apple.flexo.proFFPasteboardUTI");
    // The data is resolved with the clipping's disk cache; a missing type or data that can't be
    // resolved leads to no names.
    auto data =
        found == distinct.end() ? std::nullopt : found->second.resolveData(diskCache(*this).get());
    auto unarchiver = data ? FCPXClippingUnarchiver::createWithData(*data) : nullptr;
    std::vector<std::string> names =
        unarchiver ? unarchiver->displayNames() : std::vector<std::string>();
    // No unarchiver, or no display names, proposes nothing.
    if (names.empty()) return completion(std::nullopt);
    std::string joined;
    // The names are joined in order with " + ", so "A" and "B" give "A + B".
    for (const auto& name : names)
        joined += (joined.empty() ? "" : " + ") + name;
    completion(joined);
}
