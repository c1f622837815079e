#pragma once

#include "platform/base/Value.h"

#include <functional>
#include <utility>

// A control of our own whose whole value is one platform::Value (a list of texts, a table of
// records), so that ControlValueBinder can bind it to a setting like a check box or a
// field. The widget derives from both QWidget (or a subclass) and this class:
//
//     class TextListEditor : public QWidget, public ValueControl {
//         platform::Value controlValue() const override { ...the rows as an array... }
//         void setControlValue(const platform::Value& value) override { ...show them... }
//         // after each edit of the user: userChanged();
//     };
//
// Main thread only.
class ValueControl {
public:
    virtual ~ValueControl() = default;

    virtual platform::Value controlValue() const = 0;
    // Shows the value. Never reported as a change of the user.
    virtual void setControlValue(const platform::Value& value) = 0;

    // Runs after each change the user makes (one observer: the binder).
    void setOnUserChange(std::function<void()> block) { onUserChange_ = std::move(block); }

protected:
    void userChanged() const {
        if (onUserChange_) onUserChange_();
    }

private:
    std::function<void()> onUserChange_;
};
