/*
 * Converts between Qt clipboard data and item providers in both directions.
 * itemProvidersFromMimeData reads every format at once into a first provider, adds one provider
 * for each extra URL, and renders an image to PNG when no PNG is offered.
 * mimeDataFromItemProviders wraps providers in ProviderMimeData. That object lists formats from
 * the first provider's types, plus a URI list built from all providers. It loads bytes only when
 * Qt asks for a format, waits up to the given time and caches each result.
 */
#include "platform/desktop/qt/MimeDataItemProviders.h"

#include "platform/base/ErrorInfo.h"
#include "platform/text/UniformTypes.h"

#include <QBuffer>
#include <QImage>
#include <QUrl>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace platform {
namespace {

constexpr const char* uriListFormat = "text/uri-list";
constexpr const char* plainTextFormat = "text/plain";

Data dataOf(const QByteArray& bytes) {
    return Data(bytes.constData(), std::size_t(bytes.size()));
}

// The handler captures the data and answers it at once on every load, with no error.
void registerBytes(ItemProvider& provider, const std::string& type, Data data) {
    provider.registerDataRepresentation(
        type, [data](ItemProvider::DataCompletion answer) { answer(data, std::nullopt); });
}

// Both URL kinds are offered only through the URI list, never under formats of their own.
bool isURLType(const std::string& type) {
    return type == kUTTypeFileURL || type == kUTTypeURL;
}

// The formats a type is offered under: its MIME types, else its own name.
std::vector<std::string> formatsForType(const std::string& type) {
    std::vector<std::string> formats;
    for (auto& target : clipboardTargetsForType(type))
        if (target.find('/') != std::string::npos || target == type)
            formats.push_back(std::move(target));
    // UTF-8 plain text is also offered under the generic text/plain format.
    if (type == kUTTypeUTF8PlainText) formats.push_back(plainTextFormat);
    return formats;
}

// A provider's bytes of one type, waiting for them up to the deadline.
std::optional<Data> loadAndWait(ItemProvider& provider, const std::string& type,
                                std::chrono::steady_clock::time_point deadline) {
    struct Answer {
        std::mutex mutex;
        std::condition_variable arrived;
        bool done = false;
        std::optional<Data> data;
    };
    // Shared with the handler, so an answer arriving after the deadline writes into a live object
    // rather than a finished stack frame.
    auto answer = std::make_shared<Answer>();
    provider.loadDataRepresentation(type,
                                    [answer](std::optional<Data> data, std::optional<ErrorInfo>) {
                                        std::lock_guard lock(answer->mutex);
                                        answer->data = std::move(data);
                                        answer->done = true;
                                        answer->arrived.notify_all();
                                    });
    std::unique_lock lock(answer->mutex);
    // On timeout the data is still empty and nullopt is returned, and a later answer is thrown
    // away. A synchronous answer has already set done, so no wait happens.
    answer->arrived.wait_until(lock, deadline, [&] { return answer->done; });
    return answer->data;
}

class ProviderMimeData final : public QMimeData {
public:
    ProviderMimeData(std::vector<std::shared_ptr<ItemProvider>> providers, double waitSeconds)
        : providers_(std::move(providers)),
          wait_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
              std::chrono::duration<double>(waitSeconds))) {
        // Without providers no format is offered, and every retrieval answers nothing.
        if (providers_.empty()) return;
        // Only the first provider's non-URL types are mapped; other providers contribute URLs
        // only.
        for (const auto& type : providers_.front()->registeredTypeIdentifiers()) {
            if (isURLType(type)) continue;
            for (const auto& format : formatsForType(type))
                typeOfFormat_.emplace(format, type); // the first type to claim a format keeps it
        }
        // A URL type in any provider makes the URI list available, mapped to an empty type.
        for (const auto& provider : providers_)
            for (const auto& type : provider->registeredTypeIdentifiers())
                if (isURLType(type)) typeOfFormat_.emplace(uriListFormat, std::string());
        // Formats are advertised in the first provider's type order, with its URL types shown as
        // the URI list, and offered_ keeps each format once.
        for (const auto& type : providers_.front()->registeredTypeIdentifiers())
            for (const auto& format :
                 isURLType(type) ? std::vector<std::string>{uriListFormat} : formatsForType(type))
                if (offered_.insert(format).second) formats_ << QString::fromStdString(format);
        // Adds mapped formats not listed yet, such as the URI list when only later providers carry
        // URLs.
        for (const auto& [format, type] : typeOfFormat_)
            if (offered_.insert(format).second) formats_ << QString::fromStdString(format);
    }

    QStringList formats() const override { return formats_; }
    bool hasFormat(const QString& format) const override { return formats_.contains(format); }

protected:
    QVariant retrieveData(const QString& format, QMetaType) const override {
        const std::string name = format.toStdString();
        const auto type = typeOfFormat_.find(name);
        // Unknown formats answer an empty QVariant without loading anything.
        if (type == typeOfFormat_.end()) return {};
        // The lock covers the load, so concurrent requests for a format wait for one load instead
        // of each asking the provider.
        std::lock_guard lock(mutex_);
        auto cached = loaded_.find(name);
        // A failed or timed-out load is cached as nullopt too, so the providers are asked for each
        // format at most once.
        if (cached == loaded_.end()) cached = loaded_.emplace(name, load(name, type->second)).first;
        if (!cached->second) return {};
        return QByteArray(reinterpret_cast<const char*>(cached->second->bytes()),
                          qsizetype(cached->second->size()));
    }

private:
    std::optional<Data> load(const std::string& format, const std::string& type) const {
        // One deadline covers the whole call, so providers gathered for a URI list share a single
        // wait.
        const auto deadline = std::chrono::steady_clock::now() + wait_;
        // Formats other than the URI list come only from the first provider.
        if (format != uriListFormat) return loadAndWait(*providers_.front(), type, deadline);
        std::string list;
        for (const auto& provider : providers_)
            for (const auto& urlType : provider->registeredTypeIdentifiers()) {
                if (!isURLType(urlType)) continue;
                if (auto uri = loadAndWait(*provider, urlType, deadline))
                    list.append(uri->view()).append("\r\n");
                break;
            }
        // Even when no URL loads, the list is returned as data rather than nullopt.
        return Data::fromString(list);
    }

    std::vector<std::shared_ptr<ItemProvider>> providers_;
    std::chrono::steady_clock::duration wait_;
    // Format → the type it carries ("" for the URI list of all providers).
    std::map<std::string, std::string> typeOfFormat_;
    std::set<std::string> offered_;
    QStringList formats_;
    mutable std::mutex mutex_;
    // Results per format, filled on demand under mutex_.
    mutable std::map<std::string, std::optional<Data>> loaded_;
};

} // namespace

std::vector<std::shared_ptr<ItemProvider>> itemProvidersFromMimeData(const QMimeData& mimeData) {
    // There is always at least one provider, even for empty mime data.
    std::vector<std::shared_ptr<ItemProvider>> providers{ItemProvider::create()};
    ItemProvider& first = *providers.front();
    std::set<std::string> registered;
    for (const QString& format : mimeData.formats()) {
        const std::string name = format.toStdString();
        // The first URL goes to the first provider, unless it already has that type. Each further
        // URL gets a new provider of its own, so three local files give three providers with one
        // file URL each.
        if (name == uriListFormat) {
            bool firstURI = true;
            for (const QUrl& url : mimeData.urls()) {
                const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
                const std::string type(url.isLocalFile() ? kUTTypeFileURL : kUTTypeURL);
                if (!firstURI) providers.push_back(ItemProvider::create());
                if (!firstURI || registered.insert(type).second)
                    registerBytes(*providers.back(), type, Data::fromString(text));
                firstURI = false;
            }
            continue;
        }
        // Qt's private formats are skipped.
        if (format.startsWith("application/x-qt-")) continue;
        const std::string type = typeForClipboardTarget(name);
        // Several formats may map to one type; only the first in mimeData's order is kept.
        if (registered.insert(type).second)
            registerBytes(first, type, dataOf(mimeData.data(format)));
    }
    // Added only when no format already gave PNG; if saving fails, no image is registered.
    if (mimeData.hasImage() && !registered.contains(std::string(kUTTypePNG))) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (qvariant_cast<QImage>(mimeData.imageData()).save(&buffer, "PNG"))
            registerBytes(first, std::string(kUTTypePNG), dataOf(png));
    }
    return providers;
}

std::unique_ptr<QMimeData>
mimeDataFromItemProviders(std::vector<std::shared_ptr<ItemProvider>> providers,
                          double waitSeconds) {
    return std::make_unique<ProviderMimeData>(std::move(providers), waitSeconds);
}

} // namespace platform
