// Not used by the program yet: an editor window with a plain text view.
#pragma once

#include "pdfeditor/Binding.h"

#include <QFont>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QPlainTextEdit;
namespace platform {
class UndoManager;
}

// A plain-text editor for a host that doesn't want the text on every keystroke. The host
// hands in, through `text`, a function giving the text to load and sets `reload`; the
// next update loads it, sets `reload` back to false and hands back, through `text`, a
// function that reads the editor's current contents whenever the host calls it.
//
// The description is a value, like the host's other view descriptions: makeCoordinator()
// and makeView() build the editor once, updateView() applies a newer description to it.
// After every edit the coordinator keeps exactly one no-op undo action of its own on the
// host's undo manager, so that manager reports an undoable change; the editor's own typing
// undo stays the editor's.
class TextView {
public:
    using TextFunction = std::function<std::string()>;

    TextView(Binding<TextFunction> text, Binding<bool> reload);

    // A copy with the font of that family and size; an unknown family keeps the current
    // font (the system font unless set before).
    TextView font(const std::string& name, double size) const;
    const QFont& font() const { return font_; }

    // The undo manager of the place the view is shown (the window's); may be null.
    TextView undoManager(platform::UndoManager* undoManager) const;

    // The editor's delegate; it keeps the description it was made from.
    class Coordinator;

    std::unique_ptr<Coordinator> makeCoordinator() const;
    // The editor, a plain-text edit that scrolls its own contents; owned by the caller.
    QPlainTextEdit* makeView(Coordinator& coordinator) const;
    void updateView(QPlainTextEdit& editor, Coordinator& coordinator) const;

private:
    void configureTextView(QPlainTextEdit& editor, Coordinator& coordinator) const;

    Binding<TextFunction> text_;
    Binding<bool> reload_;
    QFont font_;
    platform::UndoManager* undoManager_ = nullptr;
};

class TextView::Coordinator : public QObject {
public:
    explicit Coordinator(TextView parent) : parent_(std::move(parent)) {}
    const TextView& parent() const { return parent_; }
    void textDidChange();

private:
    friend class TextView;
    TextView parent_;
    bool loading_ = false;
};
