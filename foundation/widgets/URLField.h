// Not used by the program yet: a field for a web address, such as the sync settings.
#pragma once

#include "foundation/widgets/URLFieldEnabler.h"

#include <QLineEdit>
#include <memory>

// A read-only text field whose address can be clicked (URLFieldEnabler.h): give its
// enabler the block that finds the address in the text.
//
//     auto* source = new URLField(panel);
//     source->enabler().setURLFromString(...);
//     source->setText("https://example.org/page");
//
// Main thread only.
class URLField : public QLineEdit {
public:
    explicit URLField(QWidget* parent = nullptr);

    URLFieldEnabler& enabler() { return *URLFieldEnabler_; }

private:
    std::unique_ptr<URLFieldEnabler> URLFieldEnabler_;
};
