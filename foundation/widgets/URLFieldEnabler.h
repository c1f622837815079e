// Not used by the program yet: a field for a web address, such as the sync settings.
#pragma once

#include "foundation/widgets/MouseOverViewTracker.h"
#include "platform/base/URL.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// Makes the address shown in a text field (a line edit or a label) clickable: while the
// mouse is over a field whose text is an address, the text takes the link colour, and a
// click opens the address.
//
//     urlEnabler_ = std::make_unique<URLFieldEnabler>(sourceField);
//     urlEnabler_->setURLFromString([](const std::string& text) { return
//     platform::URL::parse(text); });
//
// Without a `URLFromString` block nothing is an address and the field stays plain. The
// default click opens web and file addresses (http, https, file) with the desktop; other
// schemes are not opened, as the text comes from clippings of other programs and could
// name any handler. The mouse over the field is followed by a MouseOverViewTracker, so the
// colour also goes back when the window system missed the mouse leaving. Main thread only;
// the field may go first.
class URLFieldEnabler final : public QObject {
public:
    using URLFromString = std::function<std::optional<platform::URL>(const std::string& text)>;
    using OnClickingURL = std::function<void(const platform::URL& url)>;

    // `mouseLocation` is for the tracker (the cursor unless a test says otherwise).
    explicit URLFieldEnabler(QWidget* textField,
                             MouseOverViewTracker::MouseLocation mouseLocation = {});
    ~URLFieldEnabler() override;

    // Whether a URL opens with the default click.
    static bool opensByDefault(const platform::URL& url);

    QWidget* textField() const { return textField_; }
    // Null without a field.
    MouseOverViewTracker* mouseOverTracker() const { return mouseOverTracker_.get(); }
    bool colorChanged() const { return colorChanged_; }
    const URLFromString& URLFromStringBlock() const { return URLFromString_; }
    void setURLFromString(URLFromString block) { URLFromString_ = std::move(block); }
    const std::optional<QColor>& URLColor() const { return URLColor_; }
    void setURLColor(std::optional<QColor> color) { URLColor_ = color; }
    void setOnClickingURL(OnClickingURL block) { onClickingURL_ = std::move(block); }

    // The field's text as an address, or nothing.
    std::optional<platform::URL> URLInTextField() const;

    void onMouseEntry();
    void onMouseExit();
    void onClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> textField_;
    std::unique_ptr<MouseOverViewTracker> mouseOverTracker_;
    URLFromString URLFromString_;
    std::optional<QColor> URLColor_;
    OnClickingURL onClickingURL_;
    QColor originalColor_;
    bool colorChanged_ = false;
};
