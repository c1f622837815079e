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

// A PDF of blank pages in one flat page tree, written by hand as long documents are (Qt's
// writer takes seconds for thousands of pages): page i is sizeOf(i) points.
template <class SizeOf> platform::Data makeBlankPagesPDF(int pageCount, SizeOf sizeOf) {
    QByteArray file = "%PDF-1.4\n";
    std::vector<qsizetype> offsets;
    const auto object = [&](const QByteArray& body) {
        offsets.push_back(file.size());
        file += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (int i = 0; i < pageCount; ++i)
        kids += QByteArray::number(3 + i) + " 0 R ";
    object("<< /Type /Pages /Count " + QByteArray::number(pageCount) + " /Kids [" + kids + "] >>");
    for (int i = 0; i < pageCount; ++i) {
        const QSizeF size = sizeOf(i);
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(size.width()) +
               " " + QByteArray::number(size.height()) + "] >>");
    }
    const qsizetype table = file.size();
    file += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        file += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    file += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) +
            " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(table) + "\n%%EOF\n";
    return platform::Data(file.constData(), static_cast<std::size_t>(file.size()));
}
