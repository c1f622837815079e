#pragma once

// Makes small PDF files at test time with Qt's own PDF writer (needs a QGuiApplication for
// its fonts): each page is white with its number in large print and a grey frame.
#include "platform/base/Data.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <vector>

// One page size per page, in points.
inline platform::Data makePDF(const std::vector<QSizeF>& pageSizes) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(pageSizes.front(), QPageSize::Point));
    QPainter painter(&writer);
    for (std::size_t i = 0; i < pageSizes.size(); ++i) {
        if (i > 0) {
            writer.setPageSize(QPageSize(pageSizes[i], QPageSize::Point));
            writer.newPage();
        }
        const QRectF page(QPointF(0, 0), pageSizes[i]);
        painter.setPen(QPen(Qt::gray, 4));
        painter.drawRect(page.adjusted(20, 20, -20, -20));
        QFont font = painter.font();
        font.setPointSizeF(pageSizes[i].height() / 8);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(page, Qt::AlignCenter, QString("Page %1").arg(i + 1));
    }
    painter.end();
    return platform::Data(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

inline platform::Data makePDF(int pageCount, QSizeF pageSize = QSizeF(612, 792)) {
    return makePDF(std::vector<QSizeF>(static_cast<std::size_t>(pageCount), pageSize));
}
