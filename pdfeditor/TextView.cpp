/*
 * Loads text into a plain-text editor only while the reload flag is set; otherwise an update just
 * applies the font. The coordinator is built from a copy of the description. It ignores the change
 * signal that loading itself causes and leaves one no-op undo action on the host's undo manager
 * after each edit.
 */
#include "pdfeditor/TextView.h"

#include "platform/base/UndoManager.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPointer>

TextView::TextView(Binding<TextFunction> text, Binding<bool> reload)
    : text_(std::move(text)), reload_(std::move(reload)),
      font_(QFontDatabase::systemFont(QFontDatabase::GeneralFont)) {}

TextView TextView::font(const std::string& name, double size) const {
    TextView copy = *this;
    const QString family = QString::fromStdString(name);
    if (QFontDatabase::hasFamily(family)) {
        copy.font_ = QFont(family);
        // A size of 0 or less keeps the size QFont gives the family by default.
        if (size > 0) copy.font_.setPointSizeF(size);
    }
    return copy;
}

TextView TextView::undoManager(platform::UndoManager* undoManager) const {
    TextView copy = *this;
    copy.undoManager_ = undoManager;
    return copy;
}

std::unique_ptr<TextView::Coordinator> TextView::makeCoordinator() const {
    return std::make_unique<Coordinator>(*this);
}

QPlainTextEdit* TextView::makeView(Coordinator& coordinator) const {
    auto* editor = new QPlainTextEdit;
    QObject::connect(editor, &QPlainTextEdit::textChanged, &coordinator, [&coordinator] {
        // setPlainText in configureTextView also emits textChanged; loading_ keeps that load from
        // counting as an edit.
        if (!coordinator.loading_) coordinator.textDidChange();
    });
    configureTextView(*editor, coordinator);
    editor->setUndoRedoEnabled(true);
    return editor;
}

void TextView::updateView(QPlainTextEdit& editor, Coordinator& coordinator) const {
    configureTextView(editor, coordinator);
}

void TextView::configureTextView(QPlainTextEdit& editor, Coordinator& coordinator) const {
    editor.setFont(font_);
    if (!reload_.get()) return;
    const std::string text = text_.get() ? text_.get()() : std::string();
    coordinator.loading_ = true;
    editor.setPlainText(QString::fromStdString(text));
    coordinator.loading_ = false;
    // The reader holds a QPointer, so once the editor is deleted it returns an empty string.
    text_.set([editor = QPointer<QPlainTextEdit>(&editor)] {
        return editor ? editor->toPlainText().toStdString() : std::string();
    });
    // Clearing the flag keeps later updates from reloading and overwriting the user's edits.
    reload_.set(false);
}

void TextView::Coordinator::textDidChange() {
    platform::UndoManager* undoManager = parent_.undoManager_;
    if (!undoManager) return;
    // Removing this coordinator's earlier actions first keeps its count at one, however many edits
    // come.
    undoManager->removeAllActions(this);
    undoManager->registerUndo(this, [] {});
}
