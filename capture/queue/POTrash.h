// Not used by the program yet: deleting through the trash, with the display-list controller and its
// trash list.
#pragma once

#include "model/PasteboardContents.h"
#include "model/PasteboardContentsList.h"
#include "platform/base/Date.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace platform::store {
class Context;
}

// Deleting goes in two stages: trashing sets `trashDate` (every display list but the trash
// leaves the clipping or list out), deleting for good removes it from the store. Trashing
// keeps a clipping's list, ranks and use data, so untrashing puts it back where it was.
// Besides, small operations on groups of clippings: list assignment and use notes.
//
//     trashOrDeletePOs(selected);   // live ones to the trash, trashed ones deleted
//
// Saves go through saveOrError with a message per operation; a failure is logged (and
// shown for a full disk) and the changes stay in the context. Main thread only.

using POs = PasteboardContents::Clippings;

// Sets trashDate to now; a clipping's keyboard shortcut goes, through the shared
// PasteboardContentsShortcutController, which frees it for other clippings and announces it
// (untrashing doesn't bring it back).
void trashPO(PasteboardContents& clipping);
// Saves "Can't trash item(s)".
void trashPOs(const POs& clippings, bool save);
// Clears trashDate of each clipping and of its list; saves "Can't untrash POs".
void untrashPOs(const POs& clippings, bool save);
// The live ones go to the trash (saved), the trashed ones are deleted for good.
void trashOrDeletePOs(const POs& clippings);
// A live list goes to the trash with its live entries (posting
// "PasteboardContentsListWillBeDeletedNotification"); a trashed one is deleted for good with
// its entries.
void trashPOList(const std::shared_ptr<PasteboardContentsList>& list);
// Deletes each trashed list; saves "Can't permanently delete trashed and empty PO lists".
void permanentlyDeletePOLists(const PasteboardContentsList::Lists& lists);

// Deletes the trashed clippings for good, `batchSize` at a time, each batch saved by itself
// ("Can't permanently delete item(s)") with batchSize × 0.05 s on the main run loop between
// batches, so the main thread is never held long. Each clipping is looked at when its batch
// runs: one that was untrashed meanwhile (or deleted elsewhere) is skipped, and with
// `trashedBefore` so is one trashed at or after that date (trashed again since). Runs
// `completion` after the last batch.
void deletePOsInBackground(const POs& clippings, std::size_t batchSize,
                           std::optional<platform::Date> trashedBefore = std::nullopt,
                           std::function<void()> completion = {});

// Sets the list of each clipping whose list differs; saves the context of the last changed
// one ("List assignment failed") when something changed.
void assignPOsToList(const POs& clippings, const std::shared_ptr<PasteboardContentsList>& list,
                     bool save);
// lastUseDate = date and one more use on each; saves "Can't save new use date and count".
void notePOsUsed(const POs& clippings, platform::Date date, bool save);
POs POsWithoutList(const POs& clippings);
bool anyPOWithoutList(const POs& clippings);
// Drops the display information of every clipping registered in the context.
void clearInfoOfPOs(platform::store::Context& context);
