// The PDF editor's page view against poppler alone: opening a 200-page document and
// showing its first page (and a document of many blank pages), and scrolling through it
// once, page by page. The scroll's time
// per page is compared with poppler rendering the same pages at the same scale. The view
// draws its pages on the document's drawing thread: each step waits until the pages in
// sight have arrived on the main loop. Dragging an annotation is compared with scrolling.
#include "platform/base/ManualRunLoop.h"
#include "platform/pdf/PDFAnnotation.h"
#include "platform/pdf/PDFDocument.h"
#include "platform/pdf/PDFPage.h"
#include "platform/pdf/PDFScrollView.h"
#include "platform/pdf/PDFView.h"
#include "tests/platform/pdf/MakePDF.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <poppler-qt6.h>

namespace {

constexpr int pageCount = 200;
constexpr QSize viewSize(800, 1000);

std::shared_ptr<platform::ManualRunLoop> mainLoop;

void ensureApplication() {
    static int argc = 1;
    static char name[] = "bench_pdf";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The drawn pages are handed over on the main loop, on this thread.
        mainLoop = std::make_shared<platform::ManualRunLoop>();
        platform::RunLoop::setMain(mainLoop);
        return new QApplication(argc, argv);
    }();
    (void)app;
}

const platform::Data& document() {
    ensureApplication();
    static const platform::Data bytes = makePDF(pageCount);
    return bytes;
}

// Paints what the view shows now, as the window system would ask it to, once the pages in
// sight have been drawn.
void paint(platform::pdf::PDFView& view) {
    benchmark::DoNotOptimize(view.scrollView()->viewport()->grab());
    if (!mainLoop->runUntil([&] { return view.pagesBeingDrawn() == 0; }))
        std::abort(); // a page never arrived: the figures would mean nothing
    benchmark::DoNotOptimize(view.scrollView()->viewport()->grab());
}

// The scale the view shows the pages at (their width fitted to the view's).
double viewScale() {
    static const double scale = [] {
        platform::pdf::PDFView view;
        view.resize(viewSize);
        view.setAutoScales(true);
        view.setDocument(platform::pdf::PDFDocument::load(document()));
        paint(view); // a hidden view learns its size when it is first painted
        return view.scaleFactor();
    }();
    return scale;
}

// Opens the document in a new view and paints its first page.
void openAndShowFirstPage(const platform::Data& bytes) {
    platform::pdf::PDFView view;
    view.resize(viewSize);
    view.setAutoScales(true);
    view.setDocument(platform::pdf::PDFDocument::load(bytes));
    paint(view);
}

void BM_OpenAndShowFirstPage(benchmark::State& state) {
    const platform::Data& bytes = document();
    for (auto _ : state)
        openAndShowFirstPage(bytes);
}
BENCHMARK(BM_OpenAndShowFirstPage)->Unit(benchmark::kMillisecond);

// A long document of blank pages (20,000 and 100,000), opened and its first page shown: the
// time until the window can show it. The view lays out every page from its size and makes
// only those it shows; the sizes of so many are read on a worker meanwhile.
void BM_OpenAndShowFirstPageOfMany(benchmark::State& state) {
    ensureApplication();
    const platform::Data bytes =
        makeBlankPagesPDF(static_cast<int>(state.range(0)), [](int) { return QSizeF(612, 792); });
    for (auto _ : state)
        openAndShowFirstPage(bytes);
}
BENCHMARK(BM_OpenAndShowFirstPageOfMany)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ScrollThroughOnce(benchmark::State& state) {
    const platform::Data& bytes = document();
    for (auto _ : state) {
        state.PauseTiming();
        platform::pdf::PDFView view;
        view.resize(viewSize);
        view.setAutoScales(true);
        auto pdf = platform::pdf::PDFDocument::load(bytes);
        view.setDocument(pdf);
        state.ResumeTiming();
        for (int index = 0; index < pageCount; ++index) {
            view.goToPage(*pdf->page(index));
            paint(view);
        }
        state.counters["scale"] = view.scaleFactor();
    }
    state.SetItemsProcessed(state.iterations() * pageCount);
}
BENCHMARK(BM_ScrollThroughOnce)->Unit(benchmark::kMillisecond);

// Dragging an annotation on the first page: each step moves it and waits until the page
// drawn again shows it, on the drawing thread's copy of the document written with the edit
// (the whole 200-page file, on the main thread, once a step).
void BM_DragAnAnnotation(benchmark::State& state) {
    const platform::Data& bytes = document();
    platform::pdf::PDFView view;
    view.resize(viewSize);
    view.setAutoScales(true);
    auto pdf = platform::pdf::PDFDocument::load(bytes);
    view.setDocument(pdf);
    paint(view);
    auto page = pdf->page(0);
    auto ink = std::make_shared<platform::pdf::PDFAnnotation>(QRectF(100, 100, 200, 200), "Ink");
    ink->setInkPaths({{QPointF(110, 110), QPointF(290, 290)}});
    page->addAnnotation(ink);
    double x = 100;
    for (auto _ : state) {
        x = x >= 300 ? 100 : x + 1;
        ink->setBounds(QRectF(x, 100, 200, 200));
        view.setNeedsDisplay(*page);
        paint(view);
    }
}
BENCHMARK(BM_DragAnAnnotation)->Unit(benchmark::kMillisecond);

// The same pages at the same scale, straight from poppler.
void BM_PopplerRendersEachPage(benchmark::State& state) {
    const platform::Data& bytes = document();
    const double scale = viewScale();
    for (auto _ : state) {
        auto pdf = Poppler::Document::loadFromData(QByteArray(
            reinterpret_cast<const char*>(bytes.bytes()), static_cast<qsizetype>(bytes.size())));
        pdf->setRenderHint(Poppler::Document::Antialiasing);
        pdf->setRenderHint(Poppler::Document::TextAntialiasing);
        for (int index = 0; index < pageCount; ++index)
            benchmark::DoNotOptimize(pdf->page(index)->renderToImage(72 * scale, 72 * scale));
    }
    state.SetItemsProcessed(state.iterations() * pageCount);
}
BENCHMARK(BM_PopplerRendersEachPage)->Unit(benchmark::kMillisecond);

} // namespace
