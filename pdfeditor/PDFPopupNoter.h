#pragma once

#include "pdfeditor/ClickGestureRecognizer.h"

#include <memory>

namespace platform::pdf {
class PDFView;
}

// The note tool: a click on a page drops a white 24 × 24 note ("Text" annotation) with its
// lower-left corner at the click, undoably. Its click recognizer leaves the view with it.
class PDFPopupNoter {
public:
    explicit PDFPopupNoter(platform::pdf::PDFView& pdfView);

    platform::pdf::PDFView& pdfView() const { return pdfView_; }
    ClickGestureRecognizer& tapOrClickGR();

    void onTapOrClick(GestureRecognizer& recognizer);

private:
    platform::pdf::PDFView& pdfView_;
    std::unique_ptr<ClickGestureRecognizer> tapOrClickGR_;
};
