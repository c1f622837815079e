// Not used by the program yet: interface parts that follow the light or dark appearance.
#pragma once

#include <QColor>
#include <memory>
#include <optional>

// The colours the program's own views take instead of the desktop's: a tint for controls
// and the background of selected rows. Neither is set at first; a view that finds one unset
// uses the palette's.
//
//     if (auto tint = UITheme::current()->tintColor()) button->setStyleSheet(...);
//
// One theme for the process, replaced as a whole. Main thread only.
class UITheme {
public:
    // Made on first use.
    static std::shared_ptr<UITheme> current();
    static void setCurrent(std::shared_ptr<UITheme> theme);

    const std::optional<QColor>& tintColor() const { return tintColor_; }
    void setTintColor(std::optional<QColor> color) { tintColor_ = color; }
    const std::optional<QColor>& selectionBackgroundColor() const {
        return selectionBackgroundColor_;
    }
    void setSelectionBackgroundColor(std::optional<QColor> color) {
        selectionBackgroundColor_ = color;
    }

private:
    std::optional<QColor> tintColor_;
    std::optional<QColor> selectionBackgroundColor_;
};
