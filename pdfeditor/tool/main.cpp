// tovrelle-pdf FILE: opens the PDF editor on a file, so the editor can be tried by hand.
// Ctrl+S writes the file back with the annotations; Ctrl+Z and Ctrl+Shift+Z undo and redo.
#include "pdfeditor/RedoButton.h"
#include "pdfeditor/RichPDFDocument.h"
#include "pdfeditor/RichPDFView.h"
#include "pdfeditor/UndoButton.h"
#include "platform/base/FileContents.h"
#include "platform/base/UndoManager.h"
#include "platform/base/UserDefaults.h"
#include "platform/desktop/qt/QtRunLoop.h"
#include "platform/pdf/PDFView.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMessageBox>
#include <QStatusBar>
#include <QToolBar>
#include <filesystem>
#include <iostream>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: tovrelle-pdf FILE\n";
        return 2;
    }
    const std::string path = argv[1];
    platform::RunLoop::setMain(QtRunLoop::create());

    platform::ErrorInfo error;
    auto document = RichPDFDocument::readFile(path, &error);
    if (!document) {
        std::cerr << "tovrelle-pdf: can't open '" << path << "': " << error.logText() << "\n";
        return 1;
    }

    platform::UndoManager undoManager;
    std::optional<int> openedPageIndex;
    std::optional<QRectF> openedPageRect;
    QMainWindow window;
    window.setWindowTitle(QString::fromStdString(path) + " — Tovrelle PDF");
    auto* editor = new RichPDFView(document->pdf, Binding<std::optional<int>>::to(openedPageIndex),
                                   Binding<std::optional<QRectF>>::to(openedPageRect),
                                   platform::UserDefaults::suite("PDFEditor"));
    editor->madePDFView()->setUndoManager(&undoManager);
    window.setCentralWidget(editor);

    QToolBar* bar = editor->toolBar();
    bar->addSeparator();
    auto* undo = new UndoButton(&undoManager, bar);
    auto* redo = new RedoButton(&undoManager, bar);
    bar->addWidget(undo);
    bar->addWidget(redo);
    undo->setShortcut(QKeySequence::Undo);
    redo->setShortcut(QKeySequence::Redo);
    QAction* save = bar->addAction(QIcon::fromTheme("document-save"), "Save");
    save->setShortcut(QKeySequence::Save);
    QObject::connect(save, &QAction::triggered, &window, [&] {
        platform::ErrorInfo failure;
        auto bytes = document->write(&failure);
        // The new file keeps the permissions the user gave the old one.
        std::error_code ignored;
        const auto permissions = std::filesystem::status(path, ignored).permissions();
        if (bytes && platform::writeFileAtomically(path, bytes->view(), &failure)) {
            if (permissions != std::filesystem::perms::unknown)
                std::filesystem::permissions(path, permissions, ignored);
            window.statusBar()->showMessage("Saved", 3000);
            return;
        }
        QMessageBox::warning(
            &window, "Tovrelle PDF",
            QString::fromStdString("Can't save '" + path + "': " + failure.description));
    });

    window.resize(1100, 760);
    window.show();
    const int result = app.exec();
    // The buttons watch the undo manager; they go first.
    delete window.takeCentralWidget();
    return result;
}
