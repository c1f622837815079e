#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QTabBar>
#include <QTableWidget>
#include <QWidget>
#include <string>
#include <vector>

// Every text a window shows a person: its title, labels, buttons, group titles, menu
// choices, field texts and placeholders, list and table cells and headers, tab titles and
// tool tips of the widget and its children.
inline std::vector<std::string> shownTexts(const QWidget& root) {
    std::vector<QString> texts{root.windowTitle()};
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    widgets.prepend(const_cast<QWidget*>(&root));
    for (QWidget* widget : widgets) {
        texts.push_back(widget->toolTip());
        if (auto* label = qobject_cast<QLabel*>(widget)) texts.push_back(label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts.push_back(button->text());
        if (auto* group = qobject_cast<QGroupBox*>(widget)) texts.push_back(group->title());
        if (auto* line = qobject_cast<QLineEdit*>(widget)) {
            texts.push_back(line->text());
            texts.push_back(line->placeholderText());
        }
        if (auto* box = qobject_cast<QComboBox*>(widget))
            for (int index = 0; index < box->count(); ++index)
                texts.push_back(box->itemText(index));
        if (auto* tabs = qobject_cast<QTabBar*>(widget))
            for (int index = 0; index < tabs->count(); ++index)
                texts.push_back(tabs->tabText(index));
        if (auto* list = qobject_cast<QListWidget*>(widget))
            for (int row = 0; row < list->count(); ++row)
                texts.push_back(list->item(row)->text());
        if (auto* table = qobject_cast<QTableWidget*>(widget)) {
            for (int column = 0; column < table->columnCount(); ++column) {
                if (auto* header = table->horizontalHeaderItem(column))
                    texts.push_back(header->text());
                for (int row = 0; row < table->rowCount(); ++row)
                    if (auto* item = table->item(row, column)) texts.push_back(item->text());
            }
        }
    }
    std::vector<std::string> shown;
    for (const QString& text : texts)
        if (!text.isEmpty()) shown.push_back(text.toStdString());
    return shown;
}

// The words of another system in a text a person reads here: the paste helper and the
// sandbox of other systems, key codes ("55, 9"), and type identifiers ("com.microsoft.…",
// "dyn.…", "public.png"); "" when there are none, else the first found.
inline std::string foreignWords(const std::string& text) {
    static const QRegularExpression foreign(
        R"((helper app|sandbox|key codes?\b|\b\d{1,3}\s*,\s*\d{1,3}\b|⌘|\bdyn\.a[0-9a-z]{4,})"
        R"(|\bpublic\.[a-z0-9-]+|\bcom\.(apple|microsoft|adobe|compuserve|sun|netscape)\.)"
        R"(|\borg\.nspasteboard\.))",
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = foreign.match(QString::fromStdString(text));
    return match.hasMatch() ? match.captured(0).toStdString() : std::string();
}
