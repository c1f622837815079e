#pragma once

#include "model/PasteboardContents.h"

// Deletes the clippings from their context and saves it, reporting a failed save with
// "Can't delete clipping(s)". The clippings are given, not rows: a queue that changes
// meanwhile (a paste's deferred deletion) can't make another clipping go. Answers whether
// the save succeeded; nothing to delete succeeds.
//
// Kept apart from the window's code: the store's headers can't follow Qt's.
bool deletePasteboardContents(const PasteboardContents::Clippings& clippings);
