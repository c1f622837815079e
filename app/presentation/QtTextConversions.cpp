/*
 * Converts colours, fonts and rich text between the platform's types and Qt's, with rich text
 * carried as UTF-8 HTML in both directions.
 */
#include "app/presentation/QtTextConversions.h"

#include "platform/text/HTMLFormat.h"

#include <QApplication>

QColor qColorOf(const platform::Color& color) {
    return QColor::fromRgbF(float(color.red()), float(color.green()), float(color.blue()),
                            float(color.alpha()));
}

QFont qFontOf(const platform::Font& font) {
    // Starts from the application font, so any property the platform font leaves unset keeps the
    // application's value.
    QFont made = QApplication::font();
    if (!font.isSystemFont()) made.setFamily(QString::fromStdString(font.family));
    if (font.pointSize > 0) made.setPointSizeF(font.pointSize);
    made.setBold(font.isBold());
    made.setItalic(font.isItalic());
    // Only a style hint, so a family set just above still wins over it.
    if (font.isMonospace()) made.setStyleHint(QFont::Monospace);
    return made;
}

QString htmlOf(const platform::AttributedString& text) {
    const platform::Data html = platform::writeHTML(text);
    // The length is passed explicitly, so the bytes need no terminating NUL.
    return QString::fromUtf8(html.view().data(), qsizetype(html.view().size()));
}

std::optional<platform::AttributedString> attributedStringOfHTML(const QString& html) {
    const QByteArray bytes = html.toUtf8();
    return platform::readHTML(platform::Data(bytes.constData(), std::size_t(bytes.size())));
}
