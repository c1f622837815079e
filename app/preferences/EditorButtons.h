#pragma once

#include <QHBoxLayout>
#include <functional>

class QWidget;

// The "+" and "−" buttons under an editable list or table, as a row for its layout.
QHBoxLayout* addRemoveButtons(QWidget* parent, std::function<void()> add,
                              std::function<void()> remove);
