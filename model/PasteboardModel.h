#pragma once

#include "platform/store/Model.h"

#include <memory>

// The schema of the clipping store ("Pasteboard"): clippings (PasteboardContents), their
// items wrappers, items with their types-and-data, source applications and user lists,
// each made as its own class. Built and finalized once; every store of clippings opens
// with it:
//
//     auto store = platform::store::Store::openSQLite(pasteboardModel(), path, &error);
//
// Deleting a clipping deletes its wrapper, and a wrapper its items; deleting a list or an
// application only lets go of their clippings.
std::shared_ptr<const platform::store::Model> pasteboardModel();
