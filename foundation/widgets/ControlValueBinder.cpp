/*
 * Binds a Qt control's value to a key path of a key-value observable. The control is wrapped as an
 * observable with the single key path valueKeyPath, and that wrapper is handed to a ValueBinder.
 * ControlKeyValues reads and writes through controlValue and setControlValue, which pick a branch
 * by the control's type in a fixed order. It notifies observers on the control's change signals,
 * except while it is writing. bindControl makes the control the dependent of the object's key
 * path, and bindDependent makes another object follow the control.
 */
#include "foundation/widgets/ControlValueBinder.h"

#include "foundation/widgets/ValueControl.h"
#include "platform/base/KeyValueObservers.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Booleans, integers and floating numbers keep their kind, any other valid variant becomes its
// text, and an invalid one becomes null.
platform::Value valueOfVariant(const QVariant& variant) {
    switch (variant.typeId()) {
    case QMetaType::Bool:
        return variant.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return static_cast<std::int64_t>(variant.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return variant.toDouble();
    default:
        return variant.isValid() ? platform::Value(variant.toString().toStdString())
                                 : platform::Value();
    }
}

// The reverse direction, used for findData. Arrays and other kinds give an invalid QVariant.
QVariant variantOfValue(const platform::Value& value) {
    if (value.isBool()) return value.asBool();
    if (value.isInteger()) return static_cast<qlonglong>(value.asInteger());
    if (value.isDouble()) return value.asDouble();
    if (value.isString()) return QString::fromStdString(value.asString());
    return {};
}

// One item with valid data is enough for the box to count as data-carrying, both when reading and
// when writing.
bool itemsCarryData(const QComboBox& box) {
    for (int index = 0; index < box.count(); ++index)
        if (box.itemData(index).isValid()) return true;
    return false;
}

// Rounds half away from zero and saturates. NaN gives 0, 1e12 gives INT_MAX and -2.5 gives -3.
int clampedInt(double number) {
    if (std::isnan(number)) return 0;
    const double rounded = std::round(number);
    if (rounded <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    if (rounded >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(rounded);
}

// Null writes as empty text, while numbers and booleans are refused rather than formatted.
std::optional<QString> textOf(const platform::Value& value) {
    if (value.isNull()) return QString();
    if (value.isString()) return QString::fromStdString(value.asString());
    return std::nullopt;
}

} // namespace

// The control as a key-value object under "value". Its observers hear the user's changes:
// what the control's change signals report outside of this object's own writes.
class ControlValueBinder::ControlKeyValues final : public platform::KeyValueObservable {
public:
    explicit ControlKeyValues(QWidget& control) : control_(&control) {
        // One handler serves every signal kind. writing_ silences the echoes of
        // setValueForKeyPath, so observers hear only changes made outside this object.
        auto changed = [this] {
            if (!writing_) observers_.notify({});
        };
        // ValueControl is tested first, so a control of ours that also derives from a Qt class
        // reports only through setOnUserChange. A combo box is watched by index and by edit text,
        // so a change may arrive through either signal.
        if (auto* own = dynamic_cast<ValueControl*>(&control)) {
            own->setOnUserChange(changed);
            valueControl_ = own;
        } else if (auto* button = qobject_cast<QAbstractButton*>(&control)) {
            connections_.push_back(QObject::connect(button, &QAbstractButton::toggled, changed));
        } else if (auto* spin = qobject_cast<QSpinBox*>(&control)) {
            connections_.push_back(QObject::connect(spin, &QSpinBox::valueChanged, changed));
        } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(&control)) {
            connections_.push_back(QObject::connect(spin, &QDoubleSpinBox::valueChanged, changed));
        } else if (auto* slider = qobject_cast<QAbstractSlider*>(&control)) {
            connections_.push_back(
                QObject::connect(slider, &QAbstractSlider::valueChanged, changed));
        } else if (auto* line = qobject_cast<QLineEdit*>(&control)) {
            connections_.push_back(QObject::connect(line, &QLineEdit::textChanged, changed));
        } else if (auto* text = qobject_cast<QPlainTextEdit*>(&control)) {
            connections_.push_back(QObject::connect(text, &QPlainTextEdit::textChanged, changed));
        } else if (auto* box = qobject_cast<QComboBox*>(&control)) {
            connections_.push_back(QObject::connect(box, &QComboBox::currentIndexChanged, changed));
            connections_.push_back(QObject::connect(box, &QComboBox::editTextChanged, changed));
        }
    }

    // The lambdas capture this while the control may outlive it, so the connections are dropped
    // here. The ValueControl hook is cleared only while QPointer shows the control still exists.
    ~ControlKeyValues() override {
        for (const auto& connection : connections_)
            QObject::disconnect(connection);
        if (control_ && valueControl_) valueControl_->setOnUserChange(nullptr);
    }

    QWidget* control() const { return control_; }

    // Serves changes that no connected signal reports, reached through
    // ControlValueBinder::onChangedControlState.
    void userChanged() const {
        if (!writing_) observers_.notify({});
    }

    // Any other key path, or a destroyed control, reads as null.
    platform::Value valueForKeyPath(const std::string& keyPath) const override {
        if (keyPath != valueKeyPath || !control_) return {};
        return controlValue(*control_);
    }

    void setValueForKeyPath(const std::string& keyPath, const platform::Value& value) override {
        if (keyPath != valueKeyPath || !control_) return;
        // The signals fired by this write run while writing_ is true, so the handler skips them.
        writing_ = true;
        setControlValue(*control_, value);
        writing_ = false;
    }

    platform::ObserverToken addObserverForKeyPath(const std::string& keyPath,
                                                  platform::KeyValueObservingOptions options,
                                                  Observer observer) override {
        // An observer of any other key path gets an empty token and is never called.
        if (keyPath != valueKeyPath) return {};
        return observers_.add(options, std::move(observer));
    }

private:
    QPointer<QWidget> control_;
    ValueControl* valueControl_ = nullptr; // the control itself, when it is one of ours
    std::vector<QMetaObject::Connection> connections_;
    platform::KeyValueObservers observers_;
    bool writing_ = false;
};

ControlValueBinder::ControlValueBinder(QWidget& control)
    : controlValues_(std::make_unique<ControlKeyValues>(control)), binder_(ValueBinder::create()) {}

ControlValueBinder::~ControlValueBinder() {
    // The binder's tokens on the control's observers go before the control's key values.
    binder_.reset();
}

std::shared_ptr<ControlValueBinder>
ControlValueBinder::bindControl(QWidget& control, platform::KeyValueObservable& object,
                                std::string keyPath,
                                std::shared_ptr<const platform::ValueTransformer> transformer) {
    std::shared_ptr<ControlValueBinder> binder(new ControlValueBinder(control));
    // Two-way is switched on before bindDependent, so the binding is made with it. The control's
    // key values are the dependent, following the object's key path.
    binder->binder_->setTwoWayBinding(true);
    binder->binder_->bindDependent(*binder->controlValues_, valueKeyPath, object,
                                   std::move(keyPath), std::move(transformer));
    return binder;
}

std::shared_ptr<ControlValueBinder>
ControlValueBinder::bindDependent(platform::KeyValueObservable& dependent, std::string keyPath,
                                  QWidget& control,
                                  std::shared_ptr<const platform::ValueTransformer> transformer) {
    std::shared_ptr<ControlValueBinder> binder(new ControlValueBinder(control));
    // Here the roles swap: the given object is the dependent and the control is its source.
    // Two-way stays as create() leaves it.
    binder->binder_->bindDependent(dependent, std::move(keyPath), *binder->controlValues_,
                                   valueKeyPath, std::move(transformer));
    return binder;
}

// Null counts as 0 and a boolean as 0 or 1, so clearing a setting unchecks a box or zeroes a spin
// box. A string gives nullopt, and the caller then leaves the control untouched.
std::optional<double> ControlValueBinder::numberOf(const platform::Value& value) {
    if (value.isNull()) return 0.0;
    if (value.isBool()) return value.asBool() ? 1.0 : 0.0;
    if (value.isInteger()) return static_cast<double>(value.asInteger());
    if (value.isDouble()) return value.asDouble();
    return std::nullopt;
}

QWidget* ControlValueBinder::control() const {
    return controlValues_->control();
}

void ControlValueBinder::onChangedControlState() {
    controlValues_->userChanged();
}

platform::Value ControlValueBinder::controlValue(const QWidget& control) {
    // The order is ValueControl, QAbstractButton, QDoubleSpinBox before QSpinBox, then
    // QAbstractSlider. A button reads as a boolean, spin boxes and sliders as numbers, and text
    // controls as strings.
    if (auto* own = dynamic_cast<const ValueControl*>(&control)) return own->controlValue();
    if (auto* button = qobject_cast<const QAbstractButton*>(&control)) return button->isChecked();
    if (auto* spin = qobject_cast<const QDoubleSpinBox*>(&control)) return spin->value();
    if (auto* spin = qobject_cast<const QSpinBox*>(&control))
        return static_cast<std::int64_t>(spin->value());
    if (auto* slider = qobject_cast<const QAbstractSlider*>(&control))
        return static_cast<std::int64_t>(slider->value());
    if (auto* line = qobject_cast<const QLineEdit*>(&control)) return line->text().toStdString();
    if (auto* text = qobject_cast<const QPlainTextEdit*>(&control))
        return text->toPlainText().toStdString();
    if (auto* box = qobject_cast<const QComboBox*>(&control)) {
        // Item data is answered only while the shown text is still the current item's text;
        // otherwise the text is answered. With items Small→1 and Large→2 and Large current, the
        // answer is 2. After the user types Huge into an editable box, the answer is "Huge".
        if (itemsCarryData(*box) && box->currentIndex() >= 0 &&
            box->currentText() == box->itemText(box->currentIndex()))
            return valueOfVariant(box->currentData());
        return box->currentText().toStdString();
    }
    // Any other widget reads as null.
    return {};
}

// Answers whether the value fits the control, and a refused value leaves the control as it was. A
// ValueControl takes every value.
bool ControlValueBinder::setControlValue(QWidget& control, const platform::Value& value) {
    if (auto* own = dynamic_cast<ValueControl*>(&control)) {
        own->setControlValue(value);
        return true;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(&control)) {
        const auto number = numberOf(value);
        if (!number) return false;
        button->setChecked(*number != 0);
        return true;
    }
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(&control)) {
        const auto number = numberOf(value);
        if (!number) return false;
        spin->setValue(*number);
        return true;
    }
    if (auto* spin = qobject_cast<QSpinBox*>(&control)) {
        const auto number = numberOf(value);
        if (!number) return false;
        // The spin box and the slider then keep the number within their own range.
        spin->setValue(clampedInt(*number));
        return true;
    }
    if (auto* slider = qobject_cast<QAbstractSlider*>(&control)) {
        const auto number = numberOf(value);
        if (!number) return false;
        slider->setValue(clampedInt(*number));
        return true;
    }
    if (auto* line = qobject_cast<QLineEdit*>(&control)) {
        const auto text = textOf(value);
        if (!text) return false;
        // An equal text is not set again, since setting it moves the cursor to the end and clears
        // the undo history.
        if (line->text() != *text) line->setText(*text);
        return true;
    }
    if (auto* edit = qobject_cast<QPlainTextEdit*>(&control)) {
        const auto text = textOf(value);
        if (!text) return false;
        // setPlainText also clears the undo history, so an unchanged text keeps it.
        if (edit->toPlainText() != *text) edit->setPlainText(*text);
        return true;
    }
    if (auto* box = qobject_cast<QComboBox*>(&control)) {
        // Data is tried first, then item text for a string, then the edit text of an editable box.
        // With items Small→1 and Large→2, the value 2 selects Large and the text "Large" selects
        // it too. "Huge" is taken only when the box is editable.
        int index = itemsCarryData(*box) ? box->findData(variantOfValue(value)) : -1;
        if (index < 0 && value.isString())
            index = box->findText(QString::fromStdString(value.asString()));
        if (index >= 0) {
            box->setCurrentIndex(index);
        } else if (box->isEditable() && (value.isString() || value.isNull())) {
            box->setEditText(textOf(value).value_or(QString()));
        } else {
            return false;
        }
        return true;
    }
    // Any other widget accepts no value.
    return false;
}
