/*
 * Keeps the process's single theme in a function-local static; current creates it on first
 * request.
 */
#include "foundation/widgets/UITheme.h"

namespace {

std::shared_ptr<UITheme>& currentTheme() {
    static std::shared_ptr<UITheme> theme;
    return theme;
}

} // namespace

std::shared_ptr<UITheme> UITheme::current() {
    if (!currentTheme()) currentTheme() = std::make_shared<UITheme>();
    return currentTheme();
}

void UITheme::setCurrent(std::shared_ptr<UITheme> theme) {
    currentTheme() = std::move(theme);
}
