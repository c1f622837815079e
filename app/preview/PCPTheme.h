#pragma once

#include "app/preview/TextBeautifier.h"

#include <QColor>
#include <QFont>
#include <memory>

// How a clipping preview looks: a dark or light popover, the font of the name, the
// background of the text and how the text itself is restyled.
struct PCPTheme {
    bool darkBackground = false;
    QFont titleFont;
    QColor textBackgroundColor = Qt::white;
    std::shared_ptr<TextBeautifier> textBeautifier = std::make_shared<TextBeautifier>();
};
