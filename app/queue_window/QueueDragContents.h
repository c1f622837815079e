#pragma once

#include "model/PasteboardContents.h"

#include <QMimeData>
#include <memory>

class PasteboardContentsTransformer;

// The type of the empty entry every drag that starts in the queue table carries; the table
// takes drops of this type only.
inline constexpr const char* localDragAndDropType = "Pasteboard.LocalDragAndDropType";

// What a drag of clippings out of the queue offers, through item providers: each clipping
// written through the transformer (with two or more, each as one part of a batch paste,
// its separator after every part but the last), all the items of every clipping. Texts are
// joined in order; the URLs of all items go into one `text/uri-list`; every other type is
// offered once, by its MIME type where it has one, else under its own name; and the empty
// local type marks the drag as the queue's own. Null transformer: as stored.
std::unique_ptr<QMimeData>
mimeDataForClippings(const PasteboardContents::Clippings& clippings,
                     const std::shared_ptr<PasteboardContentsTransformer>& transformer);
