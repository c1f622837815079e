#pragma once

#include "platform/base/Color.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <optional>

// Our text values in Qt's terms, for the widgets that show and edit them. Rich text crosses
// as HTML (platform/text reads and writes it), which is what Qt's text widgets take.
QColor qColorOf(const platform::Color& color);
// The system font stays the application's font; a size of 0 keeps its size.
QFont qFontOf(const platform::Font& font);
QString htmlOf(const platform::AttributedString& text);
// Nullopt when the HTML can't be read.
std::optional<platform::AttributedString> attributedStringOfHTML(const QString& html);
