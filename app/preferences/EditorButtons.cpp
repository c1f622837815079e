/*
 * Builds a row with "+" and "−" buttons, each 32 pixels wide, pushed left by a stretch. Each click
 * calls its function, and the connection lasts only while parent lives. The caller adds the
 * returned layout to its own.
 */
#include "app/preferences/EditorButtons.h"

#include <QPushButton>

QHBoxLayout* addRemoveButtons(QWidget* parent, std::function<void()> add,
                              std::function<void()> remove) {
    auto* row = new QHBoxLayout;
    auto* plus = new QPushButton("+", parent);
    auto* minus = new QPushButton("\u2212", parent);
    plus->setObjectName("addButton");
    minus->setObjectName("removeButton");
    for (QPushButton* button : {plus, minus}) {
        button->setFixedWidth(32);
        row->addWidget(button);
    }
    row->addStretch();
    // parent is the connection's context, so the functions are no longer called once it is
    // destroyed.
    QObject::connect(plus, &QPushButton::clicked, parent, std::move(add));
    QObject::connect(minus, &QPushButton::clicked, parent, std::move(remove));
    return row;
}
