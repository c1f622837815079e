/*
 * Adds nothing to ShortcutInputVC: the constructor passes title, text, controller and parent on
 * unchanged.
 */
#include "app/onboarding/PasteNextFromQueueVC.h"

PasteNextFromQueueVC::PasteNextFromQueueVC(const QString& title, const QString& text,
                                           std::shared_ptr<GlobalShortcutViewController> shortcut,
                                           QWidget* parent)
    : ShortcutInputVC(title, text, std::move(shortcut), parent) {}
