/*
 * Keeps one transient popover holding a PCPContainerVC for the previewer's whole life.
 * previewContents themes and places the popover, makes the clipping current through setContents,
 * and then either shows it or has the cache loader build a full display cache first. The shared
 * alive_ flag lets a cache callback that arrives late see that the previewer is gone.
 */
#include "app/preview/PasteboardContentsPreviewer.h"

#include "app/presentation/PasteboardContentsCacheLoader.h"
#include "app/presentation/QueueRowLayout.h"
#include "app/preview/PCPContainerVC.h"
#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"
#include "platform/base/UserDefaults.h"

#include <QPalette>

PasteboardContentsPreviewer::PasteboardContentsPreviewer(
    std::shared_ptr<PasteboardContentsCacheLoader> cacheLoader,
    std::shared_ptr<platform::UserDefaults> defaults)
    : cacheLoader_(std::move(cacheLoader)), popover_(new Popover) {
    popover_->setBehavior(PopoverBehavior::transient);
    container_ = new PCPContainerVC(std::move(defaults));
    popover_->setContentWidget(container_);
    popover_->setDidClose([this](Popover&) { popoverWillClose(); });
}

PasteboardContentsPreviewer::~PasteboardContentsPreviewer() {
    *alive_ = false;
    if (popover_) {
        // The close callback captures this, so it is removed before the popover is deleted and can
        // no longer reach a destroyed previewer.
        popover_->setDidClose({});
        delete popover_.data();
    }
}

void PasteboardContentsPreviewer::previewContents(
    const std::shared_ptr<PasteboardContents>& contents, QWidget* nearView, PopoverEdge edge,
    std::function<void()> onEdit) {
    // A default palette serves the light theme; the dark theme overrides four roles.
    QPalette palette;
    if (theme_.darkBackground) {
        palette.setColor(QPalette::Window, QColor(40, 40, 40));
        palette.setColor(QPalette::WindowText, Qt::white);
        palette.setColor(QPalette::Base, QColor(30, 30, 30));
        palette.setColor(QPalette::Text, Qt::white);
    }
    popover_->setPalette(palette);
    container_->setUpSizeOfContainerView();
    if (nearView) popover_->showRelativeToRect(QRect(), nearView, edge);
    container_->setTheme(theme_);
    container_->setOnEdit(std::move(onEdit));
    setContents(contents);
    const auto cache = displayCacheOf(*contents);
    // A missing cache, or one that is shrunk, is rebuilt in full before display.
    if (cache && !cache->shrunk())
        container_->displayContents(contents);
    else
        loadCacheAndDisplayContents(contents);
}

void PasteboardContentsPreviewer::loadCacheAndDisplayContents(
    const std::shared_ptr<PasteboardContents>& contents) {
    cacheLoader_->loadCacheForContents(contents, nullptr, true, [this, alive = alive_, contents] {
        if (!*alive) return;
        // A clipping that stopped being the previewed one loses the cache just built. The current
        // clipping, if it has become invalid, keeps its cache but isn't shown.
        if (contents == contents_ && contents->isValid() && displayCacheOf(*contents))
            container_->displayContents(contents);
        else if (contents != contents_)
            contents->setInfo({});
    });
}

bool PasteboardContentsPreviewer::isPreviewing() const {
    return popover_ && popover_->isShown();
}

void PasteboardContentsPreviewer::stopPreview() {
    if (isPreviewing()) popover_->performClose();
    setContents(nullptr);
}

void PasteboardContentsPreviewer::setContents(const std::shared_ptr<PasteboardContents>& contents) {
    if (contents_ && contents_ != contents) contents_->setInfo({});
    contents_ = contents;
}

void PasteboardContentsPreviewer::popoverWillClose() {
    if (onStop_) onStop_();
}
