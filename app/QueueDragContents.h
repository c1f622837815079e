#pragma once

#include "model/PasteboardContents.h"

#include <QMimeData>
#include <memory>

class PasteboardContentsTransformer;

// The type of the empty entry every drag that starts in the queue table carries; the table
// takes drops of this type only.
inline constexpr const char* localDragAndDropType = "Pasteboard.LocalDragAndDropType";

// What a drag of clippings out of the queue offers: each clipping written through the
// transformer (with two or more, each as one part of a batch paste, its separator after
// every part but the last), all the items of every clipping. Texts are joined in order;
// file URLs of all items go into one `text/uri-list`; every other type is offered once, by
// its MIME type where it has one, else under its own name. Null transformer: as stored.
//
// The one place where clippings become drag data: the item providers of the desktop layer
// take over here once they are on main.
std::unique_ptr<QMimeData>
mimeDataForClippings(const PasteboardContents::Clippings& clippings,
                     const std::shared_ptr<PasteboardContentsTransformer>& transformer);
