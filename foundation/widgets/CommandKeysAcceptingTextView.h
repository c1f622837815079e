// Not used by the program yet: text views that take command keys, such as the clipping preview.
#pragma once

#include <QTextEdit>
#include <functional>

class QKeyEvent;

// A text view whose standard edit keys (copy, paste, cut, undo, redo, select all) work in
// any window, also one whose actions or menus would otherwise take those keys first. Each
// key press goes to the interceptor first, when one is set (the shortcut layer's command
// keys, which follow the keyboard layout); only a press it doesn't take reaches the view's
// own key handling.
//
//     auto* text = new CommandKeysAcceptingTextView(popover);
//     text->setInterceptor([interceptor](const QKeyEvent& event) {
//         return interceptor->interceptCommandKeysInEvent(event);
//     });
//
// Main thread only.
class CommandKeysAcceptingTextView : public QTextEdit {
public:
    using Interceptor = std::function<bool(const QKeyEvent& event)>;

    explicit CommandKeysAcceptingTextView(QWidget* parent = nullptr);

    void setInterceptor(Interceptor interceptor) { interceptor_ = std::move(interceptor); }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Interceptor interceptor_;
};
