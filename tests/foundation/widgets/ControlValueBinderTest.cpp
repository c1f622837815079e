// The value binder of controls: each kind of control bound both ways to a setting, the
// program's own writes never taken for the user's, a one-way binding with the control as
// origin, and the control or the binder going first.
#include "foundation/widgets/ControlValueBinder.h"

#include "foundation/widgets/ValueControl.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/UserDefaultsKeyValues.h"
#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDial>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using platform::Value;

// A control of ours: a list of texts shown as one line, changed by `type`.
class TagsControl : public QWidget, public ValueControl {
public:
    // Returns the tags as one array value, which is what the binder stores in the setting.
    Value controlValue() const override { return tags; }
    void setControlValue(const Value& value) override {
        // A value that is not an array clears the tags rather than leaving the old ones.
        tags = value.isArray() ? value.asArray() : Value::Array{};
    }
    void type(std::string tag) {
        tags.emplace_back(std::move(tag));
        // Tells the binder that the user changed the value, after the tag is added, so the new
        // list is what gets stored.
        userChanged();
    }
    Value::Array tags;
};

// One row per kind of control: how to make it, what a user change does and stores, and how a value
// written elsewhere is then shown.
struct ControlCase {
    const char* name;
    std::function<QWidget*()> make;
    // What the user does, and what the setting then holds.
    std::function<void(QWidget&)> userChange;
    Value stored;
    // A value set elsewhere, and what the control then shows.
    Value fromElsewhere, shown;
};

// Each item carries data (1 and 2), so the binder stores the chosen item's data, not its text.
QComboBox* comboWithData() {
    auto* box = new QComboBox;
    box->addItem("Small", 1);
    box->addItem("Large", 2);
    return box;
}

// The check box starts unchecked, so one click stores true. For the combo with data, index 1 is
// Large and stores 2, and 1 set elsewhere selects Small, which reads back as 1.
const ControlCase controlCases[] = {
    {"check box", [] { return new QCheckBox("On"); },
     [](QWidget& w) { static_cast<QCheckBox&>(w).click(); }, true, false, false},
    {"spin box",
     [] {
         auto* s = new QSpinBox;
         s->setRange(0, 100);
         return s;
     },
     [](QWidget& w) { static_cast<QSpinBox&>(w).setValue(42); }, 42, 7, 7},
    {"double spin box", [] { return new QDoubleSpinBox; },
     [](QWidget& w) { static_cast<QDoubleSpinBox&>(w).setValue(2.5); }, 2.5, 1.25, 1.25},
    {"dial",
     [] {
         auto* d = new QDial;
         d->setRange(0, 10);
         return d;
     },
     [](QWidget& w) { static_cast<QDial&>(w).setValue(3); }, 3, 9, 9},
    {"line edit", [] { return new QLineEdit; },
     [](QWidget& w) { static_cast<QLineEdit&>(w).setText("typed"); }, "typed", "set", "set"},
    {"plain text edit", [] { return new QPlainTextEdit; },
     [](QWidget& w) { static_cast<QPlainTextEdit&>(w).setPlainText("a\nb"); }, "a\nb", "c", "c"},
    {"combo box with data", [] { return comboWithData(); },
     [](QWidget& w) { static_cast<QComboBox&>(w).setCurrentIndex(1); }, 2, 1, 1},
    {"combo box of texts",
     [] {
         auto* box = new QComboBox;
         box->addItems({"red", "green"});
         return box;
     },
     [](QWidget& w) { static_cast<QComboBox&>(w).setCurrentIndex(1); }, "green", "red", "red"},
    {"control of ours", [] { return new TagsControl; },
     [](QWidget& w) { static_cast<TagsControl&>(w).type("x"); }, Value::Array{"x"},
     Value::Array{"a", "b"}, Value::Array{"a", "b"}},
};

class ControlValueBinderTest : public testing::Test {
protected:
    // The binder works through a key-value view over these defaults, so writes to the defaults
    // reach bound controls.
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
    std::shared_ptr<platform::UserDefaultsKeyValues> settings =
        platform::UserDefaultsKeyValues::create(defaults);
};

TEST_F(ControlValueBinderTest, EachKindOfControlFollowsItsSettingAndStoresTheUsersChange) {
    for (const ControlCase& row : controlCases) {
        SCOPED_TRACE(row.name);
        // The row owns its control for one pass; it is destroyed at the end of the loop body,
        // after the binder was reset.
        std::unique_ptr<QWidget> control(row.make());
        auto binder = ControlValueBinder::bindControl(*control, *settings, "Key");
        // The change is made after binding, so it counts as the user's and is stored.
        row.userChange(*control);
        EXPECT_EQ(defaults->object("Key").value_or(Value()), row.stored);
        defaults->set("Key", row.fromElsewhere);
        EXPECT_EQ(ControlValueBinder::controlValue(*control), row.shown);
        binder.reset();
        // Removed so that the next row starts from no stored value.
        defaults->removeObject("Key");
    }
}

// The control shows the setting at once, and showing it writes nothing back: a registered
// default stays a default rather than becoming a stored value.
TEST_F(ControlValueBinderTest, ShowingASettingIsNoChangeOfTheUser) {
    // Only registered, so any write-back by the binder would show up as a stored object.
    defaults->registerDefaults({{"Volume", 30}});
    QSpinBox spin;
    spin.setRange(0, 100);
    int changes = 0;
    // Connected before binding so that the change made by binding is counted too.
    QObject::connect(&spin, &QSpinBox::valueChanged, [&] { ++changes; });
    auto binder = ControlValueBinder::bindControl(spin, *settings, "Volume");
    EXPECT_EQ(spin.value(), 30);
    EXPECT_EQ(changes, 1) << "others still hear the control change";
    // The control shows 30, yet nothing is stored: the binder did not write the shown value back.
    EXPECT_FALSE(defaults->storedObject("Volume"));
    defaults->set("Volume", 55);
    EXPECT_EQ(spin.value(), 55);
}

TEST_F(ControlValueBinderTest, AValueTheControlCantShowLeavesIt) {
    QSpinBox spin;
    spin.setValue(4);
    // A text that is no number is refused with false, and the spin box keeps 4.
    EXPECT_FALSE(ControlValueBinder::setControlValue(spin, "many"));
    EXPECT_EQ(spin.value(), 4);
    QComboBox box;
    box.addItems({"a", "b"});
    box.setCurrentIndex(1);
    // A text that is not among the items is refused and leaves the current index.
    EXPECT_FALSE(ControlValueBinder::setControlValue(box, "z"));
    EXPECT_EQ(box.currentIndex(), 1);
    QWidget plain;
    // A plain widget is no control the binder handles: setting fails and reading gives a null
    // value.
    EXPECT_FALSE(ControlValueBinder::setControlValue(plain, true));
    EXPECT_TRUE(ControlValueBinder::controlValue(plain).isNull());
}

TEST_F(ControlValueBinderTest, TransformersWorkBothWays) {
    QSpinBox percent;
    percent.setRange(0, 100);
    // The first transform maps the setting to the control and the second maps it back: 0.25 × 100
    // = 25 is shown, and 60 / 100 = 0.6 is stored.
    auto binder = ControlValueBinder::bindControl(
        percent, *settings, "Level",
        platform::ValueTransformer::create(
            [](const Value& v) { return Value(ControlValueBinder::numberOf(v).value_or(0) * 100); },
            [](const Value& v) {
                // numberOf gives an optional number; a value without one is taken as 0.
                return Value(ControlValueBinder::numberOf(v).value_or(0) / 100);
            }));
    defaults->set("Level", 0.25);
    EXPECT_EQ(percent.value(), 25);
    percent.setValue(60);
    EXPECT_DOUBLE_EQ(defaults->doubleForKey("Level"), 0.6);
}

// The control as origin of another object's key path: only the user's changes reach it.
TEST_F(ControlValueBinderTest, OneWayFromTheControl) {
    QCheckBox box;
    box.setChecked(true);
    // The control comes last here: it is the origin, and the key is only written.
    auto binder = ControlValueBinder::bindDependent(*settings, "Mirror", box);
    EXPECT_TRUE(defaults->boolForKey("Mirror")) << "the control's value at once";
    box.click();
    EXPECT_FALSE(defaults->boolForKey("Mirror"));
    defaults->set("Mirror", true);
    EXPECT_FALSE(box.isChecked()) << "one way only";
    // Resending the control's state writes its unchecked state again, over the true set above.
    binder->onChangedControlState();
    EXPECT_FALSE(defaults->boolForKey("Mirror"));
}

TEST_F(ControlValueBinderTest, TheControlOrTheBinderMayGoFirst) {
    auto box = std::make_unique<QCheckBox>();
    auto binder = ControlValueBinder::bindControl(*box, *settings, "On");
    // The control goes first; the binder must notice it and drop its pointer.
    box.reset();
    EXPECT_EQ(binder->control(), nullptr);
    defaults->set("On", true); // reaches no control
    binder.reset();

    QCheckBox kept;
    // Binding shows the stored true, so the box starts checked and the click below unchecks it.
    binder = ControlValueBinder::bindControl(kept, *settings, "On");
    // The binder goes while the control lives; the click below must no longer reach the setting.
    binder.reset();
    kept.click();
    EXPECT_TRUE(defaults->boolForKey("On")) << "set above, untouched since";
    defaults->set("On", false);
    // Had the binding lived, this true would check the box again.
    defaults->set("On", true);
    EXPECT_FALSE(kept.isChecked()) << "the binding ended with the binder";
}

} // namespace
