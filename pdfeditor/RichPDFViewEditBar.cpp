/*
 * Builds a row of checkable tool buttons from the tools table, one per entry, centred between two
 * stretches. A click asks the editor for that tool's state, and the editor's editStateChanged
 * signal keeps exactly the matching button checked, whoever changed the state.
 */
#include "pdfeditor/RichPDFViewEditBar.h"

#include <QHBoxLayout>
#include <QToolButton>

using EditState = RichPDFViewEditor::EditState;

namespace {

struct Tool {
    EditState state;
    const char* icon;  // freedesktop icon name
    const char* title; // shown when the theme has no such icon
};
// The buttons_ array is indexed like this table, so its order sets both the buttons' order and the
// index that button() and showState() look up.
constexpr std::array<Tool, 3> tools{{
    {EditState::cursorarrow, "input-mouse", "Pointer"},
    {EditState::markup, "draw-freehand", "Markup"},
    {EditState::popupNote, "insert-text", "Note"},
}};

} // namespace

RichPDFViewEditBar::RichPDFViewEditBar(platform::pdf::PDFView* pdfView, RichPDFViewEditor& editor,
                                       QWidget* parent)
    : QWidget(parent), pdfView_(pdfView) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addStretch();
    for (std::size_t i = 0; i < tools.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setText(tools[i].title);
        button->setToolTip(tools[i].title);
        button->setIcon(QIcon::fromTheme(tools[i].icon));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setCheckable(true);
        button->setAutoRaise(true);
        const EditState state = tools[i].state;
        // The editor is captured by reference, so it must outlive the bar. A click toggles the
        // checkable button itself; showState then sets every button from the editor's state, so
        // clicking the current tool leaves it checked.
        connect(button, &QToolButton::clicked, this, [&editor, state, this] {
            editor.setEditState(state);
            showState(editor.editState());
        });
        layout->addWidget(button);
        buttons_[i] = button;
    }
    layout->addStretch();
    connect(&editor, &RichPDFViewEditor::editStateChanged, this, &RichPDFViewEditBar::showState);
    showState(editor.editState());
}

// Returns null for a state that has no entry in the table, such as none.
QToolButton* RichPDFViewEditBar::button(EditState state) const {
    for (std::size_t i = 0; i < tools.size(); ++i)
        if (tools[i].state == state) return buttons_[i];
    return nullptr;
}

void RichPDFViewEditBar::showState(EditState state) {
    for (std::size_t i = 0; i < tools.size(); ++i)
        buttons_[i]->setChecked(tools[i].state == state);
}
