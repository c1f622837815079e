// Not used by the program yet: the permission alert before key presses on a desktop that must allow
// them.
#pragma once

#include <QVariant>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace OV {

// What the program tells screen readers, and whether one is listening.
//
//     if (OV::voiceOverIsEnabled()) OV::announceForAccessibility(window, "3 clippings pasted");
//
// On this desktop a screen reader (Orca) listens through AT-SPI, whose switch
// "ScreenReaderEnabled" of org.a11y.Status sits on the session bus (service org.a11y.Bus,
// object /org/a11y/bus). Main thread only.

// Says `text` to a screen reader: a hidden label of the element holds the text and raises
// an accessibility alert. Qt has no call for announcements (nor for their priority), and a
// reader speaks an alert at once. An element's later announcements reuse its label.
void announceForAccessibility(QWidget* element, const std::string& text);

// Asks for the value of the switch: the property's value, or nullopt when no bus answers
// (there is no session bus, no AT-SPI on it, or it took longer than half a second).
using ScreenReaderQuery = std::function<std::optional<QVariant>()>;

// The query over the session bus, through Qt D-Bus.
std::optional<QVariant> screenReaderEnabledOnSessionBus();

// Whether a screen reader runs: the switch is a boolean that is on. With no answer, no.
// The query is screenReaderEnabledOnSessionBus() unless one is given.
bool voiceOverIsEnabled(const ScreenReaderQuery& query = {});

} // namespace OV
