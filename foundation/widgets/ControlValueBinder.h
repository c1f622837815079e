#pragma once

#include "foundation/observing/ValueBinder.h"
#include "platform/base/KeyValueObservable.h"
#include "platform/base/ValueTransformer.h"

#include <QWidget>
#include <memory>
#include <optional>
#include <string>

// The value binder of controls: keeps what a control shows and a key path of another object
// (a settings key, mostly) in step. A control's value changes by the user's hand, not
// through key-value observing, so the binder stands between them: it shows the control as a
// key-value object with the one key path "value", whose observers hear each change the user
// makes (never the program's own writes), and binds it with a ValueBinder.
//
//     auto settings = platform::UserDefaultsKeyValues::create(defaults);
//     binders_.push_back(ControlValueBinder::bindControl(*checkBox, *settings, "PlaySounds"));
//
// The value of each kind of control:
//   check box, radio button (any checkable button)   its checked state, a bool
//   slider, dial, spin box                           its number (integer)
//   double spin box                                  its number (double)
//   line edit, plain text edit                       its text
//   combo box                                        the current item's data when the
//                                                    items carry data, else its text
//   a ValueControl of ours                           its own value
// Writing a value the control can't show (a text to a slider) leaves it as it was.
//
// The binder keeps neither the control nor the object alive. A control that goes away
// first ends the binding quietly; the object must outlive the binder. Releasing the binder
// ends the binding and lets go of the control's signals. Main thread only.
// Formerly NSUIControlValueBinder.
class ControlValueBinder {
public:
    // The control's key path.
    static constexpr const char* valueKeyPath = "value";

    // Both ways: the control shows `keyPath` of `object` (through the transformer) now and
    // after every change; each change the user makes goes back (through its reverse).
    static std::shared_ptr<ControlValueBinder>
    bindControl(QWidget& control, platform::KeyValueObservable& object, std::string keyPath,
                std::shared_ptr<const platform::ValueTransformer> transformer = nullptr);

    // One way, with the control as origin: `keyPath` of `dependent` takes the control's value
    // now and after each change the user makes.
    static std::shared_ptr<ControlValueBinder>
    bindDependent(platform::KeyValueObservable& dependent, std::string keyPath, QWidget& control,
                  std::shared_ptr<const platform::ValueTransformer> transformer = nullptr);

    ~ControlValueBinder();
    ControlValueBinder(const ControlValueBinder&) = delete;
    ControlValueBinder& operator=(const ControlValueBinder&) = delete;

    // The control's value as a Value, or null for a control of no known kind.
    static platform::Value controlValue(const QWidget& control);
    // Shows the value without reporting it as the user's; false when the control can't.
    static bool setControlValue(QWidget& control, const platform::Value& value);

    // The value as a control's number: a number (integer or double), a bool as 1 or 0, null
    // as 0; nothing for other values.
    static std::optional<double> numberOf(const platform::Value& value);

    // The control, or nullptr once it has gone.
    QWidget* control() const;
    // The binder that carries the values.
    const std::shared_ptr<ValueBinder>& binder() const { return binder_; }

    // What each change of the user runs: the bound key path takes the control's value.
    void onChangedControlState();

private:
    class ControlKeyValues;

    explicit ControlValueBinder(QWidget& control);

    std::unique_ptr<ControlKeyValues> controlValues_;
    std::shared_ptr<ValueBinder> binder_;
};
