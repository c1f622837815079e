// Not used by the program yet: the clipping preview and the other windows not built yet.
#pragma once

#include "platform/base/Geometry.h"
#include "platform/base/IndexSet.h"
#include "platform/image/Image.h"

class QAbstractButton;
class QObject;
class QScreen;
class QTableView;
class QWidget;

namespace OV {

// Small additions to Qt widgets, buttons, tables and screens that the interface code shares.
// Main thread only, like the widgets themselves.
//
//     OV::reloadAlternateImage(starButton, highlightedStar);
//     if (!OV::rowIsVisible(table, row)) table->scrollTo(table->model()->index(row, 0));
//     double scale = OV::scaleFactor(*QGuiApplication::primaryScreen());

// Makes `image` the button's alternate image: the icon it shows while checked ("on"). The
// icon it shows while unchecked stays as it was. The button repaints at once, so a button
// already on shows the new image without waiting for the next event. A null image removes
// the alternate image, and the button shows its one icon in both states.
void reloadAlternateImage(QAbstractButton* button, const platform::Image& image);

// Whether any part of the row lies inside the table's viewport: a row partly scrolled out of
// view counts as visible. Hidden rows, and rows the table doesn't have, are not visible.
bool rowIsVisible(const QTableView* table, int row);

// Measures the rows again (from their cells' size hints) and gives them their new heights;
// rows the table doesn't have are passed over. Qt resizes table rows at once and never
// animates them, so `animated` changes nothing: both forms make the rows jump to their new
// heights. The flag stays so that callers say what they mean.
void noteHeightChangedForRows(QTableView* table, const platform::IndexSet& rows, bool animated);

// A picture of the widget and its children at their current state, the size of the widget in
// pixels (one pixel to the point, whatever the screen's scale), with transparent pixels where
// nothing is painted. Drag images are made from it. A widget that is hidden, or has never
// been shown, is drawn all the same, without showing it: Qt paints widgets off screen, so the
// widget is never shown for the moment and its visibility needs no restoring. Its hidden
// children stay out of the picture. The null image for a widget of no width or height.
platform::Image imageRepresentation(QWidget* widget);

// The size of the screen's whole area, in points (device-independent pixels).
platform::Size size(const QScreen& screen);

// How many device pixels the screen has to the point (2 on a screen scaled to 200%).
double scaleFactor(const QScreen& screen);

// The first object, starting with `object` itself and then going up its parents, whose class
// has a signal, slot or invokable method named `selector` (a bare name, "paste", whatever its
// parameters). nullptr when none has one, or when `object` is nullptr.
//
// This is how a command finds the object that handles it: the parent chain stands in for the
// chain of responders, so a widget is asked first, then the widgets around it, then its
// window and whatever owns the window through QObject parenthood. Unlike a responder chain
// it does not move on to a window controller or the application unless they are parents.
// Only what the meta-object system knows counts; plain C++ member functions are not seen.
QObject* firstToRespondToSelector(QObject* object, const char* selector);

} // namespace OV
