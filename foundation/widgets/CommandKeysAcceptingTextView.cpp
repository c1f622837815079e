/*
 * Claims the standard edit shortcuts at ShortcutOverride time, so they arrive as key presses
 * instead of triggering actions. Each press is then offered to the optional interceptor before
 * QTextEdit handles it.
 */
#include "foundation/widgets/CommandKeysAcceptingTextView.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <array>

namespace {

bool isEditCommand(const QKeyEvent& event) {
    static constexpr std::array commands{QKeySequence::Copy, QKeySequence::Paste,
                                         QKeySequence::Cut,  QKeySequence::Undo,
                                         QKeySequence::Redo, QKeySequence::SelectAll};
    for (QKeySequence::StandardKey command : commands)
        if (event.matches(command)) return true;
    return false;
}

} // namespace

CommandKeysAcceptingTextView::CommandKeysAcceptingTextView(QWidget* parent) : QTextEdit(parent) {}

bool CommandKeysAcceptingTextView::event(QEvent* event) {
    // Claimed before any window or application shortcut can take them.
    if (event->type() == QEvent::ShortcutOverride &&
        isEditCommand(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QTextEdit::event(event);
}

void CommandKeysAcceptingTextView::keyPressEvent(QKeyEvent* event) {
    // An accepted press stops here, so QTextEdit never also acts on a key the interceptor took.
    if (interceptor_ && interceptor_(*event)) {
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}
