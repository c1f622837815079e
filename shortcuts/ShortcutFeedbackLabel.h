#pragma once

#include <string>

// The label beside a shortcut field in which a shortcut controller explains why a shortcut
// did not take effect ("Can't install the shortcut"), and which it empties otherwise. The
// interface toolkit's label implements it.
class ShortcutFeedbackLabel {
public:
    virtual ~ShortcutFeedbackLabel() = default;

    virtual void setText(const std::string& text) = 0;
};
