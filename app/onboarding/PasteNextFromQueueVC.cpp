#include "app/onboarding/PasteNextFromQueueVC.h"

PasteNextFromQueueVC::PasteNextFromQueueVC(const QString& title, const QString& text,
                                           std::shared_ptr<GlobalShortcutViewController> gsvc,
                                           QWidget* parent)
    : ShortcutInputVC(title, text, std::move(gsvc), parent) {}
