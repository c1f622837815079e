#include "pdfeditor/PDFPageNumberViewDuringScroll.h"

#include "pdfeditor/PDFPageNumberView.h"
#include "pdfeditor/PDFViewExtras.h"
#include "platform/base/RunLoop.h"
#include "platform/pdf/PDFScrollView.h"
#include "platform/pdf/PDFView.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>

namespace {
constexpr double showFor = 1.0; // seconds after the last event
constexpr int fadeMilliseconds = 300;
} // namespace

PDFPageNumberViewDuringScroll::PDFPageNumberViewDuringScroll(platform::pdf::PDFView& pdfView,
                                                             QWidget* parent)
    : QWidget(parent), pdfView_(&pdfView), displayUntil_(platform::RunLoop::main().now()) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&pdfView, &platform::pdf::PDFView::pageChanged, this,
            &PDFPageNumberViewDuringScroll::noteActivity);
    if (auto* scrollView =
            qobject_cast<platform::pdf::PDFScrollView*>(firstScrollViewSubview(pdfView)))
        connect(scrollView, &platform::pdf::PDFScrollView::didLiveScroll, this,
                &PDFPageNumberViewDuringScroll::noteActivity);
}

void PDFPageNumberViewDuringScroll::noteActivity() {
    setDisplayUntil(platform::RunLoop::main().now() + showFor);
    QPointer<PDFPageNumberViewDuringScroll> self(this);
    platform::RunLoop::main().postAfter(showFor, [self] {
        if (self) self->recheck();
    });
}

void PDFPageNumberViewDuringScroll::setDisplayUntil(double time) {
    displayUntil_ = time;
    evaluate();
}

// Hides the badge once no event came for a second. Moving the time back schedules no
// further recheck: the next event does.
void PDFPageNumberViewDuringScroll::recheck() {
    if (displayUntil_ <= platform::RunLoop::main().now()) setDisplayUntil(displayUntil_ - showFor);
}

void PDFPageNumberViewDuringScroll::evaluate() {
    const bool show = displayUntil_ > platform::RunLoop::main().now() && pdfView_;
    if (show == shown_) return;
    shown_ = show;
    if (show) {
        if (badge_) badge_->removeEventFilter(this);
        delete badge_.data();
        badge_ = new PDFPageNumberView(*pdfView_, this);
        badge_->installEventFilter(this);
        badge_->show();
        resize(badge_->size());
        return;
    }
    if (!badge_) return;
    auto* effect = new QGraphicsOpacityEffect(badge_);
    badge_->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", badge_);
    fade->setDuration(fadeMilliseconds);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::Linear);
    QPointer<PDFPageNumberView> fading = badge_;
    connect(fade, &QPropertyAnimation::finished, this, [this, fading] {
        if (fading && fading != badge_.data()) return;
        if (fading && !shown_) fading->deleteLater();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// The badge fits its text at every page change (a drag of the scroll bar goes from "4" to
// "300" in one badge): the corner it sits in follows its size, so no number is cut.
bool PDFPageNumberViewDuringScroll::eventFilter(QObject* watched, QEvent* event) {
    // The type first: a badge being destroyed still sends events here (a child removed), and
    // is no badge any more by then.
    if (event->type() == QEvent::Resize && watched == badge_.data()) resize(badge_->size());
    return QWidget::eventFilter(watched, event);
}

PDFPageNumberViewDuringScroll* pdfPageNumberDuringScroll(QWidget& content,
                                                         platform::pdf::PDFView* pdfView) {
    if (!pdfView) return nullptr;
    auto* wrapper = new PDFPageNumberViewDuringScroll(*pdfView, &content);
    wrapper->move(16, 16);
    wrapper->show();
    wrapper->raise();
    return wrapper;
}
