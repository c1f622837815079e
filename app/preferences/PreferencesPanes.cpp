/*
 * Builds the preference tabs for recording, pasting, applications, sounds and sync. Each tab is a
 * BoundPrefsTabVC whose build callback lays out groups of controls, each bound to one UserDefaults
 * key. Where a control shows something other than the stored value, a ValueTransformer converts in
 * both directions: an unset key shown as a default, or content types shown as titles. Dictionary
 * settings are edited in KeyedRecordsTable columns, and the sync tab keeps a status line current
 * by observing four keys and enables the file or server controls from the chosen backend.
 */
#include "app/preferences/PreferencesPanes.h"

#include "app/preferences/AppBlacklistEditor.h"
#include "app/preferences/BoundPrefsTabVC.h"
#include "app/preferences/KeyedRecordsTable.h"
#include "app/preferences/TextListEditor.h"
#include "capture/clipboard/PasteboardTypeLists.h"
#include "platform/base/UserDefaults.h"
#include "platform/text/UniformTypes.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>

namespace {

using Kind = KeyedRecordsTable::Kind;

std::unique_ptr<PreferencesTabVC> tab(std::shared_ptr<platform::UserDefaults> defaults,
                                      BoundPrefsTabVC::Build build) {
    // Wraps the build callback in a BoundPrefsTabVC over these defaults.
    return std::make_unique<BoundPrefsTabVC>(std::move(defaults), std::move(build));
}

// A setting left unset reads as `unset` in its control, and the control's `unset` removes it.
std::shared_ptr<const platform::ValueTransformer> unsetAs(platform::Value unset) {
    // With unsetAs("embedded"), a missing SyncBackend shows as "embedded", and choosing "embedded"
    // removes the key again rather than storing it.
    return platform::ValueTransformer::create(
        [unset](const platform::Value& value) { return value.isNull() ? unset : value; },
        [unset](const platform::Value& value) {
            return value == unset ? platform::Value() : value;
        });
}

// An editor (a list or table over its row of buttons) whose list is `height` high.
template <class Control> Control* sized(Control* control, int height) {
    QLayout* layout = control->layout();
    // Item 1 of the editor's layout is its button row. For a list height of 70, a button row
    // hinting 24 and a spacing of 6, the editor is fixed at 100.
    control->setFixedHeight(height + layout->itemAt(1)->sizeHint().height() + layout->spacing());
    return control;
}

// The last sync's result as the sync status reporter writes it ("CSProgress" and its
// detail, which names the cause of a failure), kept up to date while the tab lives. While
// sync is off that result is old news: the line says that sync is off.
void addSyncStatus(QFormLayout* form, const std::shared_ptr<platform::UserDefaults>& defaults) {
    // The label is parented to the form's widget, which owns it.
    auto* status = new QLabel(form->parentWidget());
    status->setObjectName("SyncStatus");
    status->setWordWrap(true);
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow("Status:", status);
    // The lambda holds the defaults weakly, so an observer never keeps them alive; once they are
    // gone it does nothing. It ignores the key it is told of and rereads every value.
    const std::weak_ptr<platform::UserDefaults> weak = defaults;
    const auto show = [status, weak](const std::string&) {
        auto values = weak.lock();
        if (!values) return;
        // A missing SyncBackend is not "none", so sync counts as on whenever SyncEnabled is set
        // and the backend does not say "none".
        if (!values->boolForKey("SyncEnabled") ||
            values->stringForKey("SyncBackend").value_or("") == "none") {
            status->setText("Sync is off.");
            return;
        }
        std::string text = values->stringForKey("CSProgress").value_or("");
        // The detail goes on its own line, and only when it has text.
        if (auto detail = values->stringForKey("CSProgressDetail"); detail && !detail->empty())
            text += "\n" + *detail;
        status->setText(QString::fromStdString(text));
    };
    // Fills the line at once, before any key changes.
    show({});
    // The four observer tokens live as long as the label: they are cleared when it is destroyed.
    auto tokens = std::make_shared<std::vector<platform::ObserverToken>>();
    tokens->push_back(defaults->addObserver("CSProgress", show));
    tokens->push_back(defaults->addObserver("CSProgressDetail", show));
    tokens->push_back(defaults->addObserver("SyncEnabled", show));
    tokens->push_back(defaults->addObserver("SyncBackend", show));
    QObject::connect(status, &QObject::destroyed, [tokens] { tokens->clear(); });
}

// Whether a stored content type is another system's private identifier ("com.microsoft.…",
// "dyn.…"): no program here offers it on the clipboard, whose targets are MIME types and
// X atom names.
bool isForeignType(const std::string& type) {
    // A type counts as foreign when its first clipboard target has a dot but no slash. "image/png"
    // is not foreign, while a target like "org.example.data" is.
    const std::string target = platform::clipboardTargetsForType(type).front();
    return target.find('/') == std::string::npos && target.find('.') != std::string::npos;
}

// Editors in one row, each under its title.
QWidget* sideBySide(const std::vector<std::pair<QString, QWidget*>>& editors, QWidget* parent) {
    // Each editor is reparented to the row and its column gets stretch 1, so the editors share the
    // width equally.
    auto* row = new QWidget(parent);
    auto* columns = new QHBoxLayout(row);
    columns->setContentsMargins(0, 0, 0, 0);
    for (const auto& [title, editor] : editors) {
        auto* column = new QVBoxLayout;
        column->addWidget(new QLabel(title, row));
        editor->setParent(row);
        column->addWidget(editor);
        columns->addLayout(column, 1);
    }
    return row;
}

} // namespace

QString contentTypeTitle(const std::string& type) {
    // The title is the first clipboard target with the type's description in parentheses, such as
    // "image/png (PNG image)", or the target alone when there is no description.
    const QString target = QString::fromStdString(platform::clipboardTargetsForType(type).front());
    const auto name = platform::typeDescription(type);
    return name ? QString("%1 (%2)").arg(target, QString::fromStdString(*name)) : target;
}

std::string contentTypeOfTitle(const QString& title) {
    // Only the text before the first " (" counts, so "image/png (PNG image)" reads as "image/png".
    // A MIME type is turned into its preferred type, and any other target goes through
    // typeForClipboardTarget.
    const QString target = title.section(" (", 0, 0).trimmed();
    // A blank title gives an empty type, which the transformer's reverse direction drops.
    if (target.isEmpty()) return {};
    const std::string typed = target.toStdString();
    return platform::preferredTypeForMIMEType(typed).value_or(
        platform::typeForClipboardTarget(typed));
}

std::shared_ptr<const platform::ValueTransformer>
contentTypesAsTitles(std::shared_ptr<platform::UserDefaults> defaults, std::string key) {
    return platform::ValueTransformer::create(
        [](const platform::Value& stored) {
            // Shows the stored list as titles, leaving out non-strings and foreign identifiers. A
            // stored value that is not a list shows as an empty list.
            platform::Value::Array titles;
            if (stored.isArray())
                for (const platform::Value& type : stored.asArray())
                    if (type.isString() && !isForeignType(type.asString()))
                        titles.emplace_back(contentTypeTitle(type.asString()).toStdString());
            return platform::Value(titles);
        },
        [defaults = std::move(defaults), key = std::move(key)](const platform::Value& shown) {
            // The foreign identifiers are reread from the defaults at write time and come first,
            // followed by the types of the shown titles. Titles that yield no type are dropped.
            platform::Value::Array types;
            // The identifiers not shown stay as they were.
            if (const auto stored = defaults->arrayForKey(key))
                for (const platform::Value& type : *stored)
                    if (type.isString() && isForeignType(type.asString())) types.push_back(type);
            if (shown.isArray())
                for (const platform::Value& title : shown.asArray())
                    if (title.isString())
                        if (std::string type =
                                contentTypeOfTitle(QString::fromStdString(title.asString()));
                            !type.empty())
                            types.emplace_back(std::move(type));
            return platform::Value(types);
        });
}

std::unique_ptr<PreferencesTabVC>
makeRecordingPrefsTab(std::shared_ptr<platform::UserDefaults> defaults,
                      std::shared_ptr<platform::store::Context> context) {
    // Registers the built-in list, so that the editor starts from it rather than replacing it.
    OV::readDataTypesToAvoidReading(*defaults);
    // The callback captures context and defaults so the tab can build its controls after this
    // function returns.
    return tab(defaults, [context, defaults](BoundPrefsTabVC& tab, QWidget& view) {
        QFormLayout* recording = tab.addGroup(view, "Recording");
        tab.addCheckBox(recording, "Leave out contents the queue holds already",
                        "RejectDuplicates");
        tab.addCheckBox(recording, "Record empty clipboard contents",
                        "RecordEmptyPasteboardContents");
        tab.addCheckBox(recording, "Record contents that programs mark as generated",
                        "RecordAutoGeneratedContents");
        tab.addCheckBox(recording, "Leave out contents copied on other devices",
                        "RejectUniversalClipboardContents");

        QFormLayout* links = tab.addGroup(view, "Links");
        tab.addCheckBox(links, "Download previews of copied links", "DownloadLinkPreviews");
        tab.addCheckBox(links, "Hide the pictures of links in the queue", "HideLinkThumbnails");

        // The application blacklist needs the store context; without one the group is left out.
        if (context) {
            QFormLayout* applications = tab.addGroup(view, "Blacklisted applications");
            applications->addRow(
                sized(new AppBlacklistEditor(context, applications->parentWidget()), 70));
            tab.addNote(applications, "Nothing copied in a ticked application is recorded.");
        }

        QFormLayout* types = tab.addGroup(view, "Blacklisted content types");
        // The list stores identifiers but shows titles, through contentTypesAsTitles over the same
        // key.
        types->addRow(tab.bind(sized(new TextListEditor(types->parentWidget()), 70),
                               "TypesToIgnoreInNSPasteboardItem",
                               contentTypesAsTitles(defaults, "TypesToIgnoreInNSPasteboardItem")));
        tab.addNote(types, "Contents of these types, by MIME type (such as image/png), are never "
                           "read from the clipboard. Changes take effect at the next start of "
                           "Tovrelle.");
    });
}

std::unique_ptr<PreferencesTabVC>
makePastingPrefsTab(std::shared_ptr<platform::UserDefaults> defaults) {
    return tab(std::move(defaults), [](BoundPrefsTabVC& tab, QWidget& view) {
        QFormLayout* text = tab.addGroup(view, "Transformations");
        tab.addCheckBox(text, "Put the clipping's name first", "PrependName");
        tab.addCheckBox(text, "Add a prefix", "PrependText");
        tab.addLineEdit(text, "Prefix:", "PrependTextPrefix");
        tab.addCheckBox(text, "Add a suffix", "AppendText");
        tab.addLineEdit(text, "Suffix:", "AppendTextSuffix");
        tab.addCheckBox(text, "UPPERCASE", "MakeUppercase");
        tab.addCheckBox(text, "lowercase", "MakeLowercase");
        tab.addCheckBox(text, "Capitalize Words", "CapitalizeWords");
        tab.addCheckBox(text, "Remove all white space", "StripAllWhitespaces");
        tab.addCheckBox(text, "Remove white space around the text", "StripSurroundingWhitespaces");
        tab.addCheckBox(text, "Join the lines into one", "MakeSingleLine");
        tab.addCheckBox(text, "Remove empty lines", "RemoveEmptyLines");
        tab.addCheckBox(text, "Paste plain text, without formatting", "StripTextFormats");
        tab.addCheckBox(text, "Attach the text as a file", "AttachTextFile");
        tab.addCheckBox(text, "Attach images as files", "AttachImageFile");
        // unsetAs("") lets "As copied", whose value is empty, stand for the unset key, and
        // choosing it removes the key.
        tab.addChoice(text, "Image files as:", "AttachImageFileUTI",
                      {{"As copied", ""},
                       {"PNG", "public.png"},
                       {"JPEG", "public.jpeg"},
                       {"TIFF", "public.tiff"}},
                      unsetAs(""));

        QFormLayout* batch = tab.addGroup(view, "Pasting several clippings");
        // The special text shows at the spin box's lowest value, the 0 that joins clippings.
        tab.addSeconds(batch, "Pause between clippings:", "BatchPastingDelay", 10)
            ->setSpecialValueText("0 s: joined");
        tab.addSeconds(batch, "Pause before the separator:", "BatchPastingDelayBeforeSeparator",
                       10);
        tab.addNote(batch, "Above 0, the clippings are pasted one by one with this pause "
                           "between them; a pause of 0 pastes them joined into one, with the "
                           "separator between them.");
    });
}

std::unique_ptr<PreferencesTabVC>
makeApplicationsPrefsTab(std::shared_ptr<platform::UserDefaults> defaults) {
    return tab(std::move(defaults), [](BoundPrefsTabVC& tab, QWidget& view) {
        QFormLayout* keys = tab.addGroup(view, "Paste keys by application");
        // The paste keys live under KeyCodes → Paste inside each record, so any other key codes in
        // that dictionary are kept when this cell changes.
        keys->addRow(tab.bind(
            sized(new KeyedRecordsTable(
                      "Application",
                      {{"Name", {"AppName"}, Kind::text},
                       {"Paste keys", {"KeyCodes", "Paste"}, Kind::keys},
                       {"Modifiers as keys", {"PressModifierKeysLiterally"}, Kind::boolean},
                       {"Delay (s)", {"Delay"}, Kind::number}},
                      keys->parentWidget()),
                  100),
            "AppShortcutMappings"));
        tab.addNote(keys, "To set an application's paste keys, click its cell and press them, "
                          "such as Ctrl+Shift+V for a terminal.");

        // Two editors a row, each under its title: the tab fits a 768-pixel screen.
        QFormLayout* delays = tab.addGroup(view, "Delays by application");
        // The two delay tables have an empty path: each application's entry is the number itself,
        // and clearing the cell removes the application.
        delays->addRow(sideBySide(
            {{"Before pasting:",
              tab.bind(sized(new KeyedRecordsTable("Application", {{"Delay (s)", {}, Kind::number}},
                                                   delays->parentWidget()),
                             70),
                       "DelayBeforePastingIntoApp")},
             {"Between clippings:",
              tab.bind(sized(new KeyedRecordsTable("Application", {{"Pause (s)", {}, Kind::number}},
                                                   delays->parentWidget()),
                             70),
                       "AppSpecificBatchPastingDelays")}},
            delays->parentWidget()));
        tab.addNote(delays, "A pause of 0 between clippings pastes them joined into one.");

        QFormLayout* focus = tab.addGroup(view, "Focus");
        // A boolean cell reads true or false, so an unticked application stays in the setting as
        // false.
        focus->addRow(sideBySide(
            {{"Take keys while inactive:",
              tab.bind(sized(new KeyedRecordsTable("Application", {{"Accepts", {}, Kind::boolean}},
                                                   focus->parentWidget()),
                             70),
                       "AppsAcceptKeystrokesWhenInactive")},
             {"Own the clipboard:", tab.bind(sized(new TextListEditor(focus->parentWidget()), 70),
                                             "ClipboardOwningAppBundleIDParts")}},
            focus->parentWidget()));
        tab.addNote(focus, "Parts of application identifiers; \"-part\" removes a built-in one. "
                           "Changes on this tab take effect at the next start of Tovrelle.");
    });
}

std::unique_ptr<PreferencesTabVC>
makeSoundsPrefsTab(std::shared_ptr<platform::UserDefaults> defaults) {
    return tab(std::move(defaults), [](BoundPrefsTabVC& tab, QWidget& view) {
        QFormLayout* copy = tab.addGroup(view, "Copying");
        tab.addCheckBox(copy, "Play a sound when a clipping joins the queue", "CopySoundEnabled");
        tab.addVolume(copy, "Volume:", "CopySoundVolume");
        QFormLayout* paste = tab.addGroup(view, "Pasting");
        tab.addCheckBox(paste, "Play a sound when a clipping is pasted", "PasteSoundEnabled");
        tab.addVolume(paste, "Volume:", "PasteSoundVolume");
    });
}

std::unique_ptr<PreferencesTabVC>
makeSyncPrefsTab(std::shared_ptr<platform::UserDefaults> defaults) {
    return tab(std::move(defaults), [](BoundPrefsTabVC& tab, QWidget& view) {
        QFormLayout* sync = tab.addGroup(view, "Sync");
        tab.addCheckBox(sync, "Sync clippings between my computers", "SyncEnabled");
        // unsetAs("embedded") makes an unset backend show as the shared file, and choosing it
        // again unsets the key.
        QComboBox* backend = tab.addChoice(sync, "Sync through:", "SyncBackend",
                                           {{"A shared sync file", "embedded"},
                                            {"A PostgreSQL server", "postgres"},
                                            {"Nothing", "none"}},
                                           unsetAs("embedded"));
        QLineEdit* file = tab.addLineEdit(sync, "Sync file:", "SyncDatabasePath",
                                          "~/.local/share/Tovrelle/Sync/SyncServer.db");
        // The status line reads the tab's own defaults.
        addSyncStatus(sync, tab.defaults());

        QFormLayout* server = tab.addGroup(view, "PostgreSQL server");
        tab.addLineEdit(server, "Host:", "SyncServerHost");
        // Port 0 shows as "Default" and, through unsetAs(0), is stored as no key at all.
        auto* port = new QSpinBox(server->parentWidget());
        port->setRange(0, 65535);
        port->setSpecialValueText("Default");
        server->addRow("Port:", tab.bind(port, "SyncServerPort", unsetAs(std::int64_t(0))));
        tab.addLineEdit(server, "Database:", "SyncServerDatabase");
        tab.addLineEdit(server, "User:", "SyncServerUser");
        tab.addLineEdit(server, "Password file:", "SyncServerPasswordFile",
                        "A file only you can read (mode 0600)");
        tab.addLineEdit(server, "Root certificate:", "SyncServerRootCertificate");
        tab.addNote(server, "The password is never kept in the settings: it is read from the "
                            "password file, or from TOVRELLE_CLOUD_PASSWORD. Changes of the "
                            "server take effect at the next start of Tovrelle.");

        // Enables the file field only for "embedded" and the server group only for "postgres";
        // "none" disables both.
        auto showBackend = [backend, file, group = server->parentWidget()] {
            const QString chosen = backend->currentData().toString();
            file->setEnabled(chosen == "embedded");
            group->setEnabled(chosen == "postgres");
        };
        QObject::connect(backend, &QComboBox::currentIndexChanged, backend, showBackend);
        // Called once so the controls match the stored backend before any change.
        showBackend();
    });
}
