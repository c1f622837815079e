#pragma once

#include "app/onboarding/ShortcutInputVC.h"

// The tutorial page about pasting the next clipping: its shortcut field. Tovrelle presses
// the paste keys itself, so the page needs nothing more.
class PasteNextFromQueueVC : public ShortcutInputVC {
public:
    PasteNextFromQueueVC(const QString& title, const QString& text,
                         std::shared_ptr<GlobalShortcutViewController> shortcut,
                         QWidget* parent = nullptr);
};
