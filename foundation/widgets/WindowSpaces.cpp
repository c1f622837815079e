#include "foundation/widgets/WindowSpaces.h"

#include "platform/desktop/Spaces.h"
#include "platform/desktop/qt/QtWindows.h"

#include <QWidget>

namespace OV {
namespace {

void closeWhenInOtherSpace(QWidget* window) {
    if (window->isVisible() && !inCurrentSpace(window)) window->close();
}

} // namespace

bool inCurrentSpace(QWidget* window) {
    return window->isVisible() &&
           platform::Spaces::shared()->isInCurrentSpace(platform::windowIDOf(window));
}

void openInCurrentSpace(QWidget* window) {
    closeWhenInOtherSpace(window);
    const bool showedWithoutActivating = window->testAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->show();
    window->setAttribute(Qt::WA_ShowWithoutActivating, showedWithoutActivating);
    window->raise();
}

void activateInCurrentSpace(QWidget* window) {
    closeWhenInOtherSpace(window);
    window->show();
    window->raise();
    // A window that never takes the focus (the queue window) is only brought up: asking
    // for its activation would be refused and reported by Qt.
    if (!window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus)) window->activateWindow();
}

void toggleActivationInCurrentSpace(QWidget* window) {
    if (inCurrentSpace(window))
        window->close();
    else
        activateInCurrentSpace(window);
}

} // namespace OV
