#include "app/preferences/PreferencesWC.h"

#include "app/preferences/GeneralPrefsTabVC.h"
#include "app/preferences/PreferencesPanes.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Room the desktop takes around the window: its title bar and borders, and a panel that
// the screen's free area may not leave out.
constexpr int frameAllowance = 72;

} // namespace

PreferencesWC::PreferencesWC(std::vector<Tab> tabs)
    : window_(std::make_unique<QWidget>()), tabBar_(new QTabBar(window_.get())),
      stack_(new QStackedWidget(window_.get())) {
    window_->setWindowTitle("Tovrelle Preferences");
    window_->setObjectName("preferencesWindow");
    auto* layout = new QVBoxLayout(window_.get());
    // The window takes the chosen tab's size (fitWindowToTab), not that of the largest tab.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    tabBar_->setExpanding(false);
    tabBar_->setDocumentMode(true);
    layout->addWidget(tabBar_, 0, Qt::AlignHCenter);
    layout->addWidget(stack_, 1);
    window_->installEventFilter(this);
    for (Tab& tab : tabs)
        addTab(std::move(tab.controller), tab.title);
    connect(tabBar_, &QTabBar::currentChanged, this, [this](int index) { tabChanged(index); });
}

PreferencesWC::~PreferencesWC() {
    window_->removeEventFilter(this);
    if (appeared_) appeared_->viewWillDisappear();
    appeared_ = nullptr;
    tabs_.clear();
}

std::unique_ptr<PreferencesWC>
PreferencesWC::create(std::shared_ptr<platform::UserDefaults> defaults,
                      std::shared_ptr<platform::store::Context> context) {
    std::vector<Tab> tabs;
    tabs.push_back({std::make_unique<GeneralPrefsTabVC>(defaults), "General"});
    tabs.push_back({makeRecordingPrefsTab(defaults, std::move(context)), "Recording"});
    tabs.push_back({makePastingPrefsTab(defaults), "Pasting"});
    tabs.push_back({makeApplicationsPrefsTab(defaults), "Applications"});
    tabs.push_back({makeSoundsPrefsTab(defaults), "Sounds"});
    tabs.push_back({makeSyncPrefsTab(defaults), "Sync"});
    return std::make_unique<PreferencesWC>(std::move(tabs));
}

void PreferencesWC::addTab(std::unique_ptr<PreferencesTabVC> controller, const std::string& title) {
    insertTab(tabs_.size(), std::move(controller), title);
}

void PreferencesWC::insertTab(std::size_t index, std::unique_ptr<PreferencesTabVC> controller,
                              const std::string& title) {
    index = std::min(index, tabs_.size());
    QWidget* view = controller->view();
    tabs_.insert(tabs_.begin() + static_cast<std::ptrdiff_t>(index),
                 Tab{std::move(controller), title});
    // A tab taller than the screen scrolls. The scroll area only shows the view, which its
    // tab owns (the area holds it through a guarded pointer).
    auto* scroller = new QScrollArea;
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setWidget(view);
    // The stack follows the bar: adding the first tab makes it current at once.
    stack_->insertWidget(static_cast<int>(index), scroller);
    tabBar_->insertTab(static_cast<int>(index), QString::fromStdString(title));
}

PreferencesTabVC* PreferencesWC::tab(std::size_t index) const {
    return index < tabs_.size() ? tabs_[index].controller.get() : nullptr;
}

std::size_t PreferencesWC::selectedTabIndex() const {
    return static_cast<std::size_t>(std::max(0, tabBar_->currentIndex()));
}

void PreferencesWC::selectTab(std::size_t index) {
    if (index < tabs_.size()) tabBar_->setCurrentIndex(static_cast<int>(index));
}

void PreferencesWC::showWindow() {
    fitWindowToTab(selectedTabIndex());
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void PreferencesWC::close() {
    window_->close();
}

PreferencesTabVC* PreferencesWC::shownTab() const {
    return window_->isVisible() ? tab(selectedTabIndex()) : nullptr;
}

void PreferencesWC::tabChanged(int index) {
    if (index < 0) return;
    stack_->setCurrentIndex(index);
    PreferencesTabVC* now = shownTab();
    if (now == appeared_) return;
    if (appeared_) appeared_->viewWillDisappear();
    appeared_ = now;
    if (appeared_) {
        fitWindowToTab(static_cast<std::size_t>(index));
        appeared_->viewWillAppear();
    }
}

void PreferencesWC::fitWindowToTab(std::size_t index) {
    PreferencesTabVC* chosen = tab(index);
    if (!chosen) return;
    const QSize content = chosen->preferredContentSize();
    const QMargins margins = window_->layout()->contentsMargins();
    QSize size(std::max(content.width(), tabBar_->sizeHint().width()) + margins.left() +
                   margins.right(),
               content.height() + tabBar_->sizeHint().height() + margins.top() + margins.bottom() +
                   window_->layout()->spacing());
    // Never taller or wider than the screen's free area: the tab scrolls instead, with
    // room for its scroll bar.
    const QScreen* screen =
        window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QSize room =
            screen->availableGeometry().size() - QSize(frameAllowance / 4, frameAllowance);
        if (size.height() > room.height())
            size.rwidth() += window_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        size = size.boundedTo(room);
    }
    window_->setMinimumSize(size.boundedTo(QSize(320, 240)));
    window_->resize(size);
    // A shown window grown by a taller tab moves up as far as it must to stay on the screen.
    if (screen && window_->isVisible()) {
        const QRect room = screen->availableGeometry();
        const QRect client = window_->geometry();
        const int border = window_->frameGeometry().bottom() - client.bottom();
        const int overflow = client.top() + size.height() - 1 + border - room.bottom();
        if (overflow > 0)
            window_->move(window_->pos().x(), std::max(room.top(), window_->pos().y() - overflow));
    }
}

bool PreferencesWC::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_.get()) return false;
    if (event->type() == QEvent::Show && !appeared_) {
        appeared_ = tab(selectedTabIndex());
        if (appeared_) appeared_->viewWillAppear();
    } else if (event->type() == QEvent::Hide && appeared_) {
        appeared_->viewWillDisappear();
        appeared_ = nullptr;
    }
    return false;
}
