// The Alerts contract (tests/platform/desktop/contract/) on QtAlerts, on Qt's offscreen
// platform, with the harness clicking the message box's buttons.
#include "platform/desktop/qt/QtAlerts.h"
#include "platform/desktop/qt/QtWindows.h"
#include "tests/platform/desktop/contract/AlertsContract.h"
#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <QCheckBox>
#include <QWidget>
#include <memory>

namespace {

// Harness for the AlertsContract typed suite. It supplies a fresh QtAlerts and a shown parent
// window, and it answers modal and sheet alerts by ticking the check box and clicking the button
// at the given index.
class QtAlertsHarness {
public:
    QtAlertsHarness() { window_->show(); }
    // The window goes first and deletePostponed runs afterwards, so a sheet closed along with its
    // window is also dealt with before the harness ends.
    ~QtAlertsHarness() {
        window_.reset();
        deletePostponed();
    }

    bool available() const { return true; }
    std::string problem() const { return {}; }
    std::shared_ptr<platform::Alerts> alerts() { return std::make_shared<platform::QtAlerts>(); }
    platform::WindowID window() { return platform::windowIDOf(window_.get()); }

    // The title and tick are captured by value because the callback runs later, inside runModal,
    // after this call has returned.
    void answerModal(const platform::AlertRequest& alert, std::size_t index, bool tick) {
        const QString title = titleOf(alert, index);
        whenMessageBoxRuns([title, tick](QMessageBox& box) { answer(box, title, tick); });
    }

    // A parentless application-modal box is looked for among the visible top-level widgets first,
    // where the last visible one found wins. A window-modal sheet is found as a child of the
    // window. deletePostponed then disposes of the closed box.
    void answerSheet(const platform::AlertRequest& alert, std::size_t index, bool tick) {
        QMessageBox* open = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) open = box;
        if (!open) open = window_->findChild<QMessageBox*>();
        ASSERT_NE(open, nullptr) << "no sheet is open";
        answer(*open, titleOf(alert, index), tick);
        deletePostponed();
    }

private:
    // An empty button list stands for a single "OK" button. With buttons present, at() throws if
    // the index is out of range.
    static QString titleOf(const platform::AlertRequest& alert, std::size_t index) {
        return alert.buttons.empty() ? QString("OK")
                                     : QString::fromStdString(alert.buttons.at(index));
    }

    // The ASSERTs return from this void helper, so an alert without a check box, or without a
    // button of that title, is never clicked. The tick is set before the click so the response
    // carries it.
    static void answer(QMessageBox& box, const QString& title, bool tick) {
        ASSERT_NE(box.checkBox(), nullptr);
        box.checkBox()->setChecked(tick);
        QAbstractButton* button = buttonTitled(box, title);
        ASSERT_NE(button, nullptr);
        button->click();
    }

    std::unique_ptr<QWidget> window_ = std::make_unique<QWidget>();
};
INSTANTIATE_TYPED_TEST_SUITE_P(Qt, AlertsContract, QtAlertsHarness);

} // namespace
