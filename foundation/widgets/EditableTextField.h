// Not used by the program yet: editable labels in the preferences and the clipping preview.
#pragma once

#include <QLineEdit>
#include <functional>

// A text field that says when the user starts and stops editing it: when it takes the
// keyboard focus, and when editing ends (Return, or the focus leaving it).
//
//     auto* name = new EditableTextField(panel);
//     name->setOnBeginEditing([this] { pauseRefreshes(); });
//     name->setOnEndEditing([this, name] { rename(name->text()); resumeRefreshes(); });
//
// Main thread only.
class EditableTextField : public QLineEdit {
public:
    explicit EditableTextField(QWidget* parent = nullptr);

    void setOnBeginEditing(std::function<void()> block) { onBeginEditing_ = std::move(block); }
    void setOnEndEditing(std::function<void()> block) { onEndEditing_ = std::move(block); }

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    std::function<void()> onBeginEditing_;
    std::function<void()> onEndEditing_;
};
