#pragma once

#include <memory>
#include <string>

class KeyboardShortcutViewDelegate;

// A field on screen in which the user records a shortcut, as a shortcut controller drives
// it: the controller sets the text the field shows and makes itself the field's delegate,
// which then hears of every recording step (KeyboardShortcutViewDelegate.h). The shortcut
// field of the interface implements it.
class ShortcutInputView {
public:
    virtual ~ShortcutInputView() = default;

    // Shows the text (a shortcut, or "" for the placeholder) and redraws.
    virtual void setString(const std::string& string) = 0;
    // The field keeps its delegate weakly; an empty pointer removes it.
    virtual void setDelegate(std::weak_ptr<KeyboardShortcutViewDelegate> delegate) = 0;
};
