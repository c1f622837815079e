/*
 * Watches one text field for clicks through an event filter and for hovering through a
 * MouseOverViewTracker. Both read the text through the URLFromString block, so nothing happens
 * until it is set. Entry swaps the foreground colour for the link colour, exit restores it, and a
 * left click hands the address to the click block.
 */
#include "foundation/widgets/URLFieldEnabler.h"

#include "platform/base/ASCII.h"
#include "platform/desktop/Workspace.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPalette>
#include <algorithm>

URLFieldEnabler::URLFieldEnabler(QWidget* textField,
                                 MouseOverViewTracker::MouseLocation mouseLocation)
    : textField_(textField), URLColor_(QColor::fromRgbF(0, 0.41015625f, 0.84765625f, 1)),
      onClickingURL_([](const platform::URL& url) {
          // The default click opens only addresses that opensByDefault accepts.
          if (opensByDefault(url)) platform::Workspace::shared()->openURL(url);
      }) {
    // Without a field no filter or tracker is made, so mouseOverTracker stays null.
    if (textField_) {
        textField_->installEventFilter(this);
        textField_->setAttribute(Qt::WA_Hover);
        mouseOverTracker_ =
            std::make_unique<MouseOverViewTracker>(*textField_, std::move(mouseLocation));
        mouseOverTracker_->setOnEntry([this](QWidget&, QEvent*) { onMouseEntry(); });
        mouseOverTracker_->setOnExit([this](QWidget&) { onMouseExit(); });
    }
}

URLFieldEnabler::~URLFieldEnabler() {
    if (textField_) textField_->removeEventFilter(this);
}

bool URLFieldEnabler::opensByDefault(const platform::URL& url) {
    // The scheme is lowercased first, so "HTTPS" passes like "https".
    const std::string scheme = platform::asciiLowercased(url.scheme());
    return scheme == "http" || scheme == "https" || scheme == "file";
}

std::optional<platform::URL> URLFieldEnabler::URLInTextField() const {
    if (!URLFromString_ || !textField_) return std::nullopt;
    // Reading the "text" property serves both line edits and labels.
    return URLFromString_(textField_->property("text").toString().toStdString());
}

void URLFieldEnabler::onMouseEntry() {
    // A second entry without an exit between keeps the colour remembered at the first.
    if (colorChanged_ || !URLColor_ || !URLInTextField()) return;
    QPalette palette = textField_->palette();
    originalColor_ = palette.color(textField_->foregroundRole());
    palette.setColor(textField_->foregroundRole(), *URLColor_);
    textField_->setPalette(palette);
    colorChanged_ = true;
}

void URLFieldEnabler::onMouseExit() {
    // The flag clears even when the field is gone, so a later entry starts afresh.
    if (!colorChanged_) return;
    colorChanged_ = false;
    if (!textField_) return;
    QPalette palette = textField_->palette();
    palette.setColor(textField_->foregroundRole(), originalColor_);
    textField_->setPalette(palette);
}

void URLFieldEnabler::onClick() {
    const auto url = URLInTextField();
    if (url && onClickingURL_) onClickingURL_(*url);
}

bool URLFieldEnabler::eventFilter(QObject* watched, QEvent* event) {
    if (watched != textField_) return false;
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
        // Only a left release inside the field counts; a press dragged off the field before
        // release opens nothing.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
            textField_->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
            onClick();
        break;
    default:
        break;
    }
    // Returning false lets the field handle the release as usual.
    return false;
}
