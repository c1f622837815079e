#include "foundation/widgets/WidgetExtras.h"

#include "platform/image/QtImage.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QMetaMethod>
#include <QPixmap>
#include <QScreen>
#include <QTableView>

namespace OV {

namespace {

// A copy of the icon's unchecked ("off") pictures alone. QIcon can't drop the pictures of one
// state, so the icon is built again from those it has. Icons drawn on demand (themes, SVG)
// list no sizes; they are kept at the size the button draws them.
QIcon offStateOf(const QIcon& icon, QSize drawnSize) {
    QIcon copy;
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected})
        for (QSize size : icon.availableSizes(mode, QIcon::Off))
            copy.addPixmap(icon.pixmap(size, 1.0, mode, QIcon::Off), mode, QIcon::Off);
    if (copy.isNull() && !icon.isNull())
        copy.addPixmap(icon.pixmap(drawnSize, 1.0, QIcon::Normal, QIcon::Off));
    return copy;
}

} // namespace

void reloadAlternateImage(QAbstractButton* button, const platform::Image& image) {
    QIcon icon = offStateOf(button->icon(), button->iconSize());
    if (!image.isNull())
        icon.addPixmap(QPixmap::fromImage(platform::QtImage::qImage(image)), QIcon::Normal,
                       QIcon::On);
    button->setIcon(icon);
    // setIcon only schedules a paint.
    button->repaint();
}

bool rowIsVisible(const QTableView* table, int row) {
    const QHeaderView* rows = table->verticalHeader();
    if (row < 0 || row >= rows->count() || rows->isSectionHidden(row)) return false;
    const int top = table->rowViewportPosition(row);
    const int bottom = top + table->rowHeight(row);
    return top < table->viewport()->height() && bottom > 0 && bottom > top;
}

void noteHeightChangedForRows(QTableView* table, const platform::IndexSet& rows,
                              bool /*animated*/) {
    const auto rowCount = static_cast<std::size_t>(table->verticalHeader()->count());
    for (std::size_t row : rows) {
        if (row >= rowCount) break; // ascending, so the rest are past the end too
        table->resizeRowToContents(static_cast<int>(row));
    }
}

platform::Image imageRepresentation(QWidget* widget) {
    const QSize size = widget->size();
    if (size.isEmpty()) return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image);
    return platform::QtImage::image(std::move(image));
}

platform::Size size(const QScreen& screen) {
    const QSize area = screen.geometry().size();
    return {static_cast<double>(area.width()), static_cast<double>(area.height())};
}

double scaleFactor(const QScreen& screen) {
    return screen.devicePixelRatio();
}

QObject* firstToRespondToSelector(QObject* object, const char* selector) {
    const QByteArrayView name(selector);
    for (; object; object = object->parent()) {
        const QMetaObject* meta = object->metaObject();
        for (int i = 0; i < meta->methodCount(); ++i)
            if (meta->method(i).name() == name) return object;
    }
    return nullptr;
}

} // namespace OV
