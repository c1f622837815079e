// Not used by the program yet: the clipping preview popover.
#pragma once

#include "app/controls/DraggableViewResizer.h"
#include "app/preview/PCPTheme.h"
#include "model/ContextExtras.h"
#include "platform/base/URL.h"

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PasteboardContents;
class PasteboardContentsCache;
class PONameFieldDelegate;
class POTextViewDelegate;
class QTextEdit;

namespace platform {
class UserDefaults;
} // namespace platform

// The inside of a clipping preview: one column of views, each named (its objectName) so
// that code and tests find them: "title" (the editable name), then by presentation type
// "text" (editable text, or a link), "image" and "imageDim" (a picture and its size),
// "description" (a file's path), "pdf" (the first page of a PDF), then "created",
// "sourceURL", "sourceApp" and "size". What a clipping lacks is left out.
//
//     PCPContainerVC container(defaults);
//     container.setTheme(theme);
//     container.setOnEdit([] { ... the name or text was saved ... });
//     container.displayContents(clipping);          // its display cache must be loaded
//
// The size comes from "PCPContainerViewWidth" and "PCPContainerViewHeight" (700 by 550 when
// unset or 0); dragging within 20 pixels of an edge resizes it, not below 300 by 300, and
// the size is stored when the mouse goes up. Clicking a file's path opens the folder that
// holds it; clicking the source address opens it in the browser, when it is an http or
// https address (a web archive names any address it likes). Main thread only.
class PCPContainerVC : public QWidget {
public:
    static constexpr const char* widthKey = "PCPContainerViewWidth";
    static constexpr const char* heightKey = "PCPContainerViewHeight";

    explicit PCPContainerVC(std::shared_ptr<platform::UserDefaults> defaults,
                            QWidget* parent = nullptr);
    ~PCPContainerVC() override;

    const PCPTheme& theme() const { return theme_; }
    void setTheme(PCPTheme theme) { theme_ = std::move(theme); }
    void setOnEdit(std::function<void()> onEdit) { onEdit_ = std::move(onEdit); }
    const std::shared_ptr<PasteboardContents>& contents() const { return contents_; }

    // Shows the clipping from its display cache (nothing but the title without one).
    void displayContents(const std::shared_ptr<PasteboardContents>& contents);
    // Removes every view and forgets the clipping.
    void clearDisplay();
    // The named view, or nullptr.
    QWidget* subview(const std::string& name) const;
    // The names of the views shown, top to bottom.
    std::vector<std::string> subviewNames() const;
    // The text view and its delegate while text is shown.
    POTextViewDelegate* textViewDelegate() const { return textViewDelegate_; }
    PONameFieldDelegate* nameFieldDelegate() const { return nameFieldDelegate_; }

    // Sets the size from the defaults.
    void setUpSizeOfContainerView();

    // What a click on the source address or a file's path does; answers whether something
    // was opened.
    static bool openSourceURL(const platform::URL& url);
    static bool openDescriptionURL(const platform::URL& url);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    using Views = std::vector<QWidget*>;

    QWidget* viewForTitle();
    QWidget* viewForImage(const QImage& image);
    QWidget* viewForDimensionsOfImage(const QImage& image);
    QWidget* viewForText(const TextObject& text);
    QWidget* viewForDescription(const std::string& description, const platform::URL& url);
    QWidget* viewForSizeOfContents(const PasteboardContentsCache& cache);
    QWidget* viewForSourceURL(const PasteboardContentsCache& cache);
    QWidget* viewForSourceApp();
    QWidget* viewForCreationDate();
    Views viewsForTextBasedContents(const PasteboardContentsCache& cache);
    Views viewsForImageBasedContents(const PasteboardContentsCache& cache);
    Views viewsForFileBasedContents(const PasteboardContentsCache& cache);
    Views viewsForLinkBasedContents(const PasteboardContentsCache& cache);
    Views viewsForPDFContents(const PasteboardContentsCache& cache);
    Views viewsForUnknownContents();
    // A label named `name` with the text, also as its tooltip.
    QWidget* labelNamed(const std::string& name, const QString& text);
    QSize imageArea() const;
    void didEdit();

    std::shared_ptr<platform::UserDefaults> defaults_;
    PCPTheme theme_;
    std::function<void()> onEdit_;
    std::shared_ptr<PasteboardContents> contents_;
    std::map<std::string, QWidget*> subviews_;
    std::vector<std::string> order_;
    POTextViewDelegate* textViewDelegate_ = nullptr;
    PONameFieldDelegate* nameFieldDelegate_ = nullptr;
    DraggableViewResizer viewResizer_;
};
