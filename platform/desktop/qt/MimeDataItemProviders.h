#pragma once

#include "platform/desktop/ItemProvider.h"

#include <QMimeData>
#include <memory>
#include <vector>

namespace platform {

// The drag-and-drop edge between Qt's QMimeData and our ItemProviders. MIME types and type
// identifiers map through the clipboard's table (UniformTypes.h): "text/plain" is
// "public.plain-text", "text/html" "public.html", "image/png" "public.png"; a format without
// a type travels under its own name. A "text/uri-list" is one URI per provider, as on the
// clipboard: the first goes with the other formats, each further one makes a provider of
// its own; "file:" URIs are "public.file-url", others "public.url", each as the URI's text.

// Providers of what a drop carries. The bytes are taken now (a drop's data lives only as
// long as the drop event) and answered from memory, each time asked. Qt's own image format
// becomes "public.png" when nothing else offers it. Main thread, like the drop itself.
std::vector<std::shared_ptr<ItemProvider>> itemProvidersFromMimeData(const QMimeData& mimeData);

// The data of a drag out: the first provider's types as their formats (UTF-8 plain text also
// as "text/plain"), and the URLs of every provider as one "text/uri-list". Nothing is loaded
// until a format's data is asked for, and then once: later asks are answered from the copy.
// An ask waits for the provider's answer up to `waitSeconds` and gets no data past that, so
// a provider must not answer through the thread that asks (the main thread, for Qt).
std::unique_ptr<QMimeData>
mimeDataFromItemProviders(std::vector<std::shared_ptr<ItemProvider>> providers,
                          double waitSeconds = 5);

} // namespace platform
