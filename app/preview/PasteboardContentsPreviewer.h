// Not used by the program yet: the clipping preview popover.
#pragma once

#include "app/preview/PCPTheme.h"
#include "foundation/widgets/Popover.h"
#include "model/ContextExtras.h"

#include <QPointer>
#include <functional>
#include <memory>

class PasteboardContents;
class PasteboardContentsCacheLoader;
class PCPContainerVC;

namespace platform {
class UserDefaults;
} // namespace platform

// Shows one clipping in full in a popover beside a view: its name and text to edit, its
// picture, file or PDF, and where and when it came from (PCPContainerVC).
//
//     PasteboardContentsPreviewer previewer(loader, defaults);
//     previewer.setTheme(theme);
//     previewer.previewContents(clipping, rowView, PopoverEdge::right, [] { ... edited ... });
//     ...
//     previewer.stopPreview();
//
// The clipping shows at once when its display cache is complete; otherwise a full cache is
// built in the background and shown when it arrives, provided the clipping is still the one
// previewed and still valid. The previewed clipping keeps its cache; the previous one's is
// dropped. The popover is transient: a click elsewhere closes it, which runs onStop. Main
// thread only.
class PasteboardContentsPreviewer {
public:
    PasteboardContentsPreviewer(std::shared_ptr<PasteboardContentsCacheLoader> cacheLoader,
                                std::shared_ptr<platform::UserDefaults> defaults);
    ~PasteboardContentsPreviewer();
    PasteboardContentsPreviewer(const PasteboardContentsPreviewer&) = delete;
    PasteboardContentsPreviewer& operator=(const PasteboardContentsPreviewer&) = delete;

    const PCPTheme& theme() const { return theme_; }
    void setTheme(PCPTheme theme) { theme_ = std::move(theme); }
    void setOnStop(std::function<void()> onStop) { onStop_ = std::move(onStop); }
    const std::shared_ptr<PasteboardContents>& contents() const { return contents_; }
    Popover& popover() const { return *popover_; }
    PCPContainerVC& containerVC() const { return *container_; }

    void previewContents(const std::shared_ptr<PasteboardContents>& contents, QWidget* nearView,
                         PopoverEdge edge, std::function<void()> onEdit);
    bool isPreviewing() const;
    void stopPreview();

    // Makes the clipping the previewed one, dropping the previous one's display cache.
    void setContents(const std::shared_ptr<PasteboardContents>& contents);
    void loadCacheAndDisplayContents(const std::shared_ptr<PasteboardContents>& contents);

private:
    void popoverWillClose();

    std::shared_ptr<PasteboardContentsCacheLoader> cacheLoader_;
    PCPTheme theme_;
    std::function<void()> onStop_;
    QPointer<Popover> popover_;
    PCPContainerVC* container_ = nullptr; // owned by the popover
    std::shared_ptr<PasteboardContents> contents_;
    // Tells a cache that arrives after the previewer ended to stay away.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
