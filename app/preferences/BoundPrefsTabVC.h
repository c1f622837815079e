#pragma once

#include "app/preferences/PreferencesTabVC.h"
#include "foundation/widgets/ControlValueBinder.h"
#include "platform/base/UserDefaultsKeyValues.h"
#include "platform/base/ValueTransformer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {
class UserDefaults;
} // namespace platform

class QGroupBox;
class QVBoxLayout;

// A preferences tab whose controls show settings and change them: each control is bound
// both ways to one settings key (ControlValueBinder.h), so it shows the key's value (the
// registered default while the user set none), follows every change of the key, and stores
// each change the user makes at once. Each bound control is named after its key, which is
// how tests and accessibility tools find it.
//
//     auto sounds = std::make_unique<BoundPrefsTabVC>(defaults, [](BoundPrefsTabVC& tab, QWidget&
//     view) {
//         auto* form = tab.addGroup(view, "Sounds");
//         tab.addCheckBox(form, "Play a sound when copying", "CopySoundEnabled");
//     });
//
// (or a subclass fills the view in its own loadView).
// Main thread only.
class BoundPrefsTabVC : public PreferencesTabVC {
public:
    // Fills the view with controls.
    using Build = std::function<void(BoundPrefsTabVC& tab, QWidget& view)>;

    explicit BoundPrefsTabVC(std::shared_ptr<platform::UserDefaults> defaults, Build build = {});
    ~BoundPrefsTabVC() override;

    const std::shared_ptr<platform::UserDefaults>& defaults() const { return defaults_; }
    // The bound controls with their keys, in the order they were made.
    const std::vector<std::pair<std::string, QWidget*>>& boundControls() const {
        return boundControls_;
    }

    // Binds the control to the key and names it after the key.
    template <class Control>
    Control* bind(Control* control, const std::string& key,
                  std::shared_ptr<const platform::ValueTransformer> transformer = nullptr) {
        bindControl(*control, key, std::move(transformer));
        return control;
    }

    // A titled group on the view (laid out top to bottom), with a form inside.
    QFormLayout* addGroup(QWidget& view, const QString& title);
    QCheckBox* addCheckBox(QFormLayout* form, const QString& title, const std::string& key);
    QLineEdit* addLineEdit(QFormLayout* form, const QString& label, const std::string& key,
                           const QString& placeholder = {});
    QDoubleSpinBox* addSeconds(QFormLayout* form, const QString& label, const std::string& key,
                               double maximum);
    // A slider from 0 to 100 % over a setting from 0 to `maximum`.
    QSlider* addVolume(QFormLayout* form, const QString& label, const std::string& key,
                       double maximum = 1.0);
    // A menu of choices, each a title with the value it stores.
    QComboBox* addChoice(QFormLayout* form, const QString& label, const std::string& key,
                         const std::vector<std::pair<QString, platform::Value>>& choices,
                         std::shared_ptr<const platform::ValueTransformer> transformer = nullptr);
    // A line of small grey text under the controls.
    void addNote(QFormLayout* form, const QString& text);

protected:
    void loadView(QWidget& view) override;
    // The groups keep their height in a taller window.
    void viewDidLoad() override;

private:
    void bindControl(QWidget& control, const std::string& key,
                     std::shared_ptr<const platform::ValueTransformer> transformer);

    std::shared_ptr<platform::UserDefaults> defaults_;
    Build build_;
    // Before the binders: they must go first.
    std::shared_ptr<platform::UserDefaultsKeyValues> settings_;
    std::vector<std::shared_ptr<ControlValueBinder>> binders_;
    std::vector<std::pair<std::string, QWidget*>> boundControls_;
};
