#pragma once

#include <QString>
#include <QVBoxLayout>
#include <QWidget>

// The look every tutorial page shares: a bold title above a few lines of text. Answers the
// page's layout, to which a page adds its own controls below the text.
QVBoxLayout* layOutTutorialPage(QWidget& page, const QString& title, const QString& text);

// A page of title and text alone.
QWidget* makeTutorialPage(const QString& title, const QString& text);
