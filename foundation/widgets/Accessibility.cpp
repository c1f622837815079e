/*
 * Speaks announcements through a hidden label under each element that raises an accessibility
 * alert. It also asks AT-SPI over the session bus whether a screen reader is on.
 * voiceOverIsEnabled takes its answer from a given query, else from the bus, and treats anything
 * but a boolean true as off.
 */
#include "foundation/widgets/Accessibility.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QLabel>

namespace OV {

namespace {
constexpr const char* announcerName = "AccessibilityAnnouncer";
constexpr int busTimeoutMilliseconds = 500;
} // namespace

void announceForAccessibility(QWidget* element, const std::string& text) {
    if (!element) return;
    // Only a direct child with this name is reused, so an announcer of a nested widget is never
    // taken. The first call creates the label hidden, and the element, as its parent, owns it.
    auto* label = element->findChild<QLabel*>(announcerName, Qt::FindDirectChildrenOnly);
    if (!label) {
        label = new QLabel(element);
        label->setObjectName(announcerName);
        label->hide();
    }
    const QString said = QString::fromStdString(text);
    label->setText(said);
    label->setAccessibleName(said);
    // The alert is raised only after both text and accessible name are set, so it carries the new
    // words.
    QAccessibleEvent alert(label, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

std::optional<QVariant> screenReaderEnabledOnSessionBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage get = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << QString("org.a11y.Status") << QString("ScreenReaderEnabled");
    // Blocks the calling thread for at most half a second. A timeout or an error reply is not a
    // ReplyMessage and gives nullopt.
    const QDBusMessage reply = bus.call(get, QDBus::Block, busTimeoutMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant answer = reply.arguments().constFirst();
    // Properties.Get wraps the property in a D-Bus variant, and unwrapping it lets the caller test
    // for a bool.
    if (answer.canConvert<QDBusVariant>()) return answer.value<QDBusVariant>().variant();
    return answer;
}

bool voiceOverIsEnabled(const ScreenReaderQuery& query) {
    const std::optional<QVariant> answer = query ? query() : screenReaderEnabledOnSessionBus();
    return answer && answer->typeId() == QMetaType::Bool && answer->toBool();
}

} // namespace OV
