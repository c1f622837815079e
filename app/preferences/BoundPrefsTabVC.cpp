/*
 * Builds preference controls in titled groups and binds each one to a settings key through a
 * ControlValueBinder. The tab keeps every binder alive for its whole life. Controls come from the
 * add helpers, or from the build function that loadView calls. All of them pass through
 * bindControl, which names the control after its key, records it, and makes its binder over one
 * shared key-value view of the defaults.
 */
#include "app/preferences/BoundPrefsTabVC.h"

#include "platform/base/UserDefaults.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

// settings_ is made from defaults_, which is declared, and so initialized, before it.
BoundPrefsTabVC::BoundPrefsTabVC(std::shared_ptr<platform::UserDefaults> defaults, Build build)
    : defaults_(std::move(defaults)), build_(std::move(build)),
      settings_(platform::UserDefaultsKeyValues::create(defaults_)) {}

BoundPrefsTabVC::~BoundPrefsTabVC() {
    // Releases the binders in the destructor body, before any member or the base tab is destroyed.
    binders_.clear();
}

void BoundPrefsTabVC::loadView(QWidget& view) {
    // With no build function the view is left empty.
    if (build_) build_(*this, view);
}

void BoundPrefsTabVC::viewDidLoad() {
    // Only a column made by addGroup (or another QVBoxLayout) gets the stretch. It is added after
    // the build, so it stays below every group.
    if (auto* column = qobject_cast<QVBoxLayout*>(view()->layout())) column->addStretch(1);
    PreferencesTabVC::viewDidLoad();
}

void BoundPrefsTabVC::bindControl(QWidget& control, const std::string& key,
                                  std::shared_ptr<const platform::ValueTransformer> transformer) {
    control.setObjectName(QString::fromStdString(key));
    // Kept in binders_, so the tab holds each binder until it is destroyed.
    binders_.push_back(
        ControlValueBinder::bindControl(control, *settings_, key, std::move(transformer)));
    boundControls_.emplace_back(key, &control);
}

QFormLayout* BoundPrefsTabVC::addGroup(QWidget& view, const QString& title) {
    // The first group makes the view's column; later groups reuse it and stack in call order.
    auto* column = qobject_cast<QVBoxLayout*>(view.layout());
    if (!column) column = new QVBoxLayout(&view);
    auto* group = new QGroupBox(title, &view);
    auto* form = new QFormLayout(group);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    column->addWidget(group);
    return form;
}

QCheckBox* BoundPrefsTabVC::addCheckBox(QFormLayout* form, const QString& title,
                                        const std::string& key) {
    auto* box = bind(new QCheckBox(title, form->parentWidget()), key);
    form->addRow(box);
    return box;
}

QLineEdit* BoundPrefsTabVC::addLineEdit(QFormLayout* form, const QString& label,
                                        const std::string& key, const QString& placeholder) {
    auto* field = new QLineEdit(form->parentWidget());
    field->setPlaceholderText(placeholder);
    form->addRow(label, bind(field, key));
    return field;
}

QDoubleSpinBox* BoundPrefsTabVC::addSeconds(QFormLayout* form, const QString& label,
                                            const std::string& key, double maximum) {
    auto* spin = new QDoubleSpinBox(form->parentWidget());
    // From 0 to maximum seconds in steps of 0.05, shown with two decimals, e.g. 1.25 s.
    spin->setRange(0, maximum);
    spin->setDecimals(2);
    spin->setSingleStep(0.05);
    spin->setSuffix(" s");
    form->addRow(label, bind(spin, key));
    return spin;
}

QSlider* BoundPrefsTabVC::addVolume(QFormLayout* form, const QString& label, const std::string& key,
                                    double maximum) {
    auto* slider = new QSlider(Qt::Horizontal, form->parentWidget());
    slider->setRange(0, 100);
    auto percent = platform::ValueTransformer::create(
        [maximum](const platform::Value& value) {
            // Setting to slider: with maximum 0.5, a stored 0.25 shows as 50, and a value that is
            // not a number shows as 0.
            return platform::Value(ControlValueBinder::numberOf(value).value_or(0) / maximum * 100);
        },
        [maximum](const platform::Value& value) {
            // Slider to setting: with maximum 0.5, slider position 30 stores 0.15.
            return platform::Value(ControlValueBinder::numberOf(value).value_or(0) / 100 * maximum);
        });
    form->addRow(label, bind(slider, key, percent));
    return slider;
}

QComboBox*
BoundPrefsTabVC::addChoice(QFormLayout* form, const QString& label, const std::string& key,
                           const std::vector<std::pair<QString, platform::Value>>& choices,
                           std::shared_ptr<const platform::ValueTransformer> transformer) {
    auto* box = new QComboBox(form->parentWidget());
    // Each choice's value becomes the item's data in the matching QVariant type: string, 64-bit
    // integer or double, and anything else is taken as a bool.
    for (const auto& [title, value] : choices)
        box->addItem(title, value.isString()    ? QVariant(QString::fromStdString(value.asString()))
                            : value.isInteger() ? QVariant(qlonglong(value.asInteger()))
                            : value.isDouble()  ? QVariant(value.asDouble())
                                                : QVariant(value.asBool()));
    form->addRow(label, bind(box, key, std::move(transformer)));
    return box;
}

void BoundPrefsTabVC::addNote(QFormLayout* form, const QString& text) {
    auto* note = new QLabel(text, form->parentWidget());
    note->setWordWrap(true);
    QFont font = note->font();
    // Nine tenths of the label's size, drawn in the palette's placeholder colour.
    font.setPointSizeF(font.pointSizeF() * 0.9);
    note->setFont(font);
    note->setForegroundRole(QPalette::PlaceholderText);
    form->addRow(note);
}
