/*
 * Both functions build the shared page: a bold title at 1.4 times the default point size above a
 * word-wrapped text, in a vertical layout owned by the page. makeTutorialPage only adds a stretch
 * below them.
 */
#include "app/onboarding/TutorialPages.h"

#include <QLabel>

QVBoxLayout* layOutTutorialPage(QWidget& page, const QString& title, const QString& text) {
    auto* titleLabel = new QLabel(title);
    QFont font = titleLabel->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.4);
    titleLabel->setFont(font);
    auto* textLabel = new QLabel(text);
    textLabel->setWordWrap(true);
    // The text is shown verbatim and is never read as rich text.
    textLabel->setTextFormat(Qt::PlainText);

    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(24, 20, 24, 12);
    layout->addWidget(titleLabel);
    layout->addSpacing(8);
    layout->addWidget(textLabel);
    return layout;
}

QWidget* makeTutorialPage(const QString& title, const QString& text) {
    auto* page = new QWidget;
    layOutTutorialPage(*page, title, text)->addStretch();
    return page;
}
