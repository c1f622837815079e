#include "platform/desktop/qt/QtAlerts.h"

#include "platform/desktop/qt/QtWindows.h"

#include <QCheckBox>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

QString toQString(const std::string& text) {
    return QString::fromStdString(text);
}

QMessageBox::Icon iconOfStyle(AlertStyle style) {
    switch (style) {
    case AlertStyle::informational:
        return QMessageBox::Information;
    case AlertStyle::critical:
        return QMessageBox::Critical;
    case AlertStyle::warning:
        break;
    }
    return QMessageBox::Warning;
}

// Builds the alert into the box and returns its buttons in the request's order, which is
// the order of the answer codes (the box itself may lay them out in the desktop's order).
std::vector<QPushButton*> fill(QMessageBox& box, const AlertRequest& alert) {
    box.setIcon(iconOfStyle(alert.style));
    if (!alert.iconName.empty()) {
        const QIcon icon = QIcon::fromTheme(toQString(alert.iconName));
        const int size = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
        if (!icon.isNull()) box.setIconPixmap(icon.pixmap(size));
    }

    box.setTextFormat(Qt::PlainText);
    box.setText(toQString(alert.message));
    // The informative label guesses its format and would take "<b>" in a text as markup;
    // handing it the plain text already converted leaves nothing to guess. Its spaces stay
    // spaces (not the no-break spaces of Qt's default conversion): the text wraps between
    // its words, where one long unbreakable line would be cut at the box's edge or broken
    // anywhere.
    if (!alert.informativeText.empty())
        box.setInformativeText(
            Qt::convertFromPlainText(toQString(alert.informativeText), Qt::WhiteSpaceNormal));

    const std::vector<std::string> titles =
        alert.buttons.empty() ? std::vector<std::string>{"OK"} : alert.buttons;
    std::vector<QPushButton*> buttons;
    for (const std::string& title : titles) {
        const bool isCancel = title == "Cancel";
        QPushButton* button = box.addButton(toQString(title), isCancel ? QMessageBox::RejectRole
                                                                       : QMessageBox::AcceptRole);
        if (isCancel) box.setEscapeButton(button);
        buttons.push_back(button);
    }
    box.setDefaultButton(buttons.front());

    if (alert.suppressionTitle) {
        auto* check = new QCheckBox(toQString(*alert.suppressionTitle));
        box.setCheckBox(check);
        const int gated =
            alert.buttonEnabledBySuppression.value_or(-1) - AlertResponse::firstButton;
        if (gated >= 0 && gated < int(buttons.size())) {
            buttons[gated]->setEnabled(false);
            QObject::connect(check, &QCheckBox::toggled, buttons[gated], &QWidget::setEnabled);
        }
    }
    return buttons;
}

// Marks a box taken away by withdraw(): it answers `aborted`, whatever button Qt counts as
// pressed when a box closes.
constexpr const char* withdrawnProperty = "tovrelleWithdrawn";

AlertResponse responseOf(const QMessageBox& box, const std::vector<QPushButton*>& buttons) {
    AlertResponse response;
    if (box.property(withdrawnProperty).toBool()) return response;
    const auto clicked = std::find(buttons.begin(), buttons.end(), box.clickedButton());
    if (clicked != buttons.end())
        response.code = AlertResponse::firstButton + int(clicked - buttons.begin());
    response.suppressionChecked = box.checkBox() && box.checkBox()->isChecked();
    return response;
}

} // namespace

AlertResponse QtAlerts::runModal(const AlertRequest& alert) {
    QMessageBox box;
    const std::vector<QPushButton*> buttons = fill(box, alert);
    open_.push_back({alert, &box});
    box.exec();
    std::erase_if(open_, [&box](const Open& each) { return each.box == &box; });
    return responseOf(box, buttons);
}

void QtAlerts::withdraw(const AlertRequest& alert) {
    // Gone boxes are forgotten; the matching ones are taken out before they close (closing
    // runs their completions, which may show other alerts).
    std::vector<QPointer<QMessageBox>> withdrawn;
    std::erase_if(open_, [&](const Open& each) {
        if (!each.box) return true;
        if (!(each.alert == alert)) return false;
        withdrawn.push_back(each.box);
        return true;
    });
    for (const QPointer<QMessageBox>& box : withdrawn)
        if (box) {
            box->setProperty(withdrawnProperty, true);
            box->done(QDialog::Rejected);
        }
}

void QtAlerts::beginSheet(const AlertRequest& alert, WindowID window, Completion completion) {
    QWidget* parent = widgetWithWindowID(window);
    auto* box = new QMessageBox(parent);
    const std::vector<QPushButton*> buttons = fill(*box, alert);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    std::erase_if(open_, [](const Open& each) { return !each.box; });
    open_.push_back({alert, box});

    // Shared by the two ways a sheet ends, so the completion runs exactly once: the user
    // answers, or the box is destroyed first (its window closed under it).
    auto pending = std::make_shared<Completion>(std::move(completion));
    QObject::connect(box, &QDialog::finished, box, [box, buttons, pending](int) {
        Completion done = std::exchange(*pending, {});
        box->deleteLater();
        if (done) done(responseOf(*box, buttons));
    });
    QObject::connect(box, &QObject::destroyed, [pending] {
        if (Completion done = std::exchange(*pending, {})) done(AlertResponse{});
    });
    box->show();
}

} // namespace platform
