// tovrelle-pdf FILE: opens the PDF editor on a file, so the editor can be tried by hand.
// Ctrl+S writes the file back with the annotations; Ctrl+Z and Ctrl+Shift+Z undo and redo.
// The title marks unsaved changes with "*" (undone back to the saved document, it has none), and
// closing with unsaved changes asks whether to save them. A link is opened as the file it names,
// and saving writes that file. Where the reader was in each document, and where the window was, are
// kept for the next run; the window comes up on the screen, however small. The window shows at once
// and says "Opening…" while a worker reads the file (poppler reads a long document's whole
// cross-reference table first). A file that can't be opened is said on standard error, and in a
// dialog too when standard error is no terminal (started from a file manager).
#include "pdfeditor/DocumentReadingPositions.h"
#include "pdfeditor/PDFViewPositionRestorer.h"
#include "pdfeditor/RedoButton.h"
#include "pdfeditor/RichPDFDocument.h"
#include "pdfeditor/RichPDFView.h"
#include "pdfeditor/UndoButton.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/FileContents.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UndoManager.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"
#include "platform/desktop/qt/QtRunLoop.h"
#include "platform/desktop/qt/WindowPlacement.h"
#include "platform/pdf/PDFDocument.h"
#include "platform/pdf/PDFView.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

// The window's place, kept in the tool's state (PDFEditor.json in the state folder).
constexpr const char* windowPositionKey = "WindowPosition";
constexpr const char* windowSizeKey = "WindowSize";
constexpr const char* windowMaximizedKey = "WindowMaximized";
// The first size, fitted onto a smaller screen.
constexpr QSize firstWindowSize(1100, 760);

class PDFToolWindow final : public QMainWindow {
public:
    explicit PDFToolWindow(std::string path)
        : path_(std::move(path)), settings_(platform::UserDefaults::suite("PDFEditor")),
          position_(settings_, path_) {
        setWindowTitle(QString::fromStdString(path_) + "[*] \u2014 Tovrelle PDF");
        auto* opening = new QLabel("Opening\u2026");
        opening->setAlignment(Qt::AlignCenter);
        opening->setForegroundRole(QPalette::PlaceholderText);
        setCentralWidget(opening);
        placeWindow();
        // Closing the window meanwhile lets the reading go (opening_ goes with the window).
        opening_ =
            RichPDFDocument::readFileLater(path_, [this](std::optional<RichPDFDocument> document,
                                                         const platform::ErrorInfo& error) {
                opened(std::move(document), error);
            });
    }

    // Shows the window where it was last time, as it was (maximized or not).
    void showAsBefore() {
        if (settings_->boolForKey(windowMaximizedKey))
            showMaximized();
        else
            show();
    }

    // Why the file couldn't be opened, once the window has given up.
    const std::optional<platform::ErrorInfo>& failure() const { return failure_; }
    // Whether a worker may still hold a poppler document of the file: the file itself is
    // being read, or the sizes of a long document's pages.
    bool popplerOnAWorker() const {
        return opening_ || (editor_ && !document_.pdf->pageSizesKnown());
    }

    ~PDFToolWindow() override {
        // The buttons watch the undo manager; they go first.
        delete takeCentralWidget();
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        if (isWindowModified() && !askToSave()) {
            event->ignore();
            return;
        }
        // Where the reader is now, also when nothing was scrolled since the start.
        if (auto* view = editor_ ? editor_->pdfView() : nullptr)
            PDFViewPositionRestorer(view, position_.pageIndex(), position_.rectInPage())
                .savePosition();
        // Closed while opening, the document was never shown: its place stays as it was.
        if (editor_) position_.save();
        keepWindowPlace();
        event->accept();
    }

private:
    void opened(std::optional<RichPDFDocument> document, const platform::ErrorInfo& error) {
        opening_.reset();
        if (!document) {
            // The program ends and says why (main); the window's place stays as it was.
            failure_ = error;
            hide();
            QCoreApplication::quit();
            return;
        }
        document_ = std::move(*document);
        showDocument();
    }

    void showDocument() {
        editor_ = new RichPDFView(document_.pdf, position_.pageIndex(), position_.rectInPage(),
                                  settings_);
        editor_->madePDFView()->setUndoManager(&undoManager_);
        setCentralWidget(editor_);
        // Every change of an annotation goes through the undo history: the mark says whether
        // it is away from where the document was opened or last saved.
        for (const char* notice : {platform::UndoManager::checkpointNotification,
                                   platform::UndoManager::didUndoChangeNotification,
                                   platform::UndoManager::didRedoChangeNotification})
            undoObservers_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                notice, &undoManager_, [this](const platform::Notification&) {
                    setWindowModified(!undoManager_.isAtSavedState());
                }));

        QToolBar* bar = editor_->toolBar();
        bar->addSeparator();
        auto* undo = new UndoButton(&undoManager_, bar);
        auto* redo = new RedoButton(&undoManager_, bar);
        bar->addWidget(undo);
        bar->addWidget(redo);
        undo->setShortcut(QKeySequence::Undo);
        redo->setShortcut(QKeySequence::Redo);
        QAction* saveAction = bar->addAction(QIcon::fromTheme("document-save"), "Save");
        saveAction->setShortcut(QKeySequence::Save);
        connect(saveAction, &QAction::triggered, this, [this] { save(); });
    }

    void placeWindow() {
        settings_->registerStateKeys({windowPositionKey, windowSizeKey, windowMaximizedKey,
                                      RichPDFView::lastEditBarStateKey});
        platform::placeWindow(
            *this, platform::pointOfText(settings_->stringForKey(windowPositionKey)),
            platform::sizeOfText(settings_->stringForKey(windowSizeKey)).value_or(firstWindowSize));
    }

    void keepWindowPlace() {
        settings_->set(windowMaximizedKey, isMaximized());
        // A maximized window keeps the place it had before, for when it is not.
        if (isMaximized()) return;
        settings_->set(windowPositionKey, platform::textOfPoint(pos()));
        settings_->set(windowSizeKey, platform::textOfSize(size()));
    }

    // Save, Don't Save or Cancel: whether the window may close.
    bool askToSave() {
        QMessageBox question(
            QMessageBox::Warning, "Tovrelle PDF",
            QString("Do you want to save the changes you made to \u201c%1\u201d?")
                .arg(QString::fromStdString(std::filesystem::path(path_).filename().string())),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
        question.setInformativeText("Your changes are lost if you don't save them.");
        question.button(QMessageBox::Discard)->setText("Don't Save");
        question.setDefaultButton(QMessageBox::Save);
        question.setEscapeButton(QMessageBox::Cancel);
        switch (question.exec()) {
        case QMessageBox::Save:
            return save();
        case QMessageBox::Discard:
            return true;
        default:
            return false;
        }
    }

    bool save() {
        platform::ErrorInfo failure;
        auto bytes = document_.write(&failure);
        // Through a link, the file it names is written and the link stays.
        std::error_code ignored;
        const std::string target = std::filesystem::weakly_canonical(path_, ignored).string();
        // The new file keeps the permissions the user gave the old one.
        const auto permissions = std::filesystem::status(target, ignored).permissions();
        if (bytes && platform::writeFileAtomically(target, bytes->view(), &failure)) {
            if (permissions != std::filesystem::perms::unknown)
                std::filesystem::permissions(target, permissions, ignored);
            undoManager_.markSaved();
            setWindowModified(false);
            statusBar()->showMessage("Saved", 3000);
            return true;
        }
        QMessageBox::warning(
            this, "Tovrelle PDF",
            QString::fromStdString("Can't save '" + path_ + "': " + failure.description));
        return false;
    }

    std::string path_;
    RichPDFDocument document_;
    std::shared_ptr<platform::UserDefaults> settings_;
    DocumentReadingPosition position_;
    platform::UndoManager undoManager_;
    std::vector<platform::ObserverToken> undoObservers_;
    RichPDFView* editor_ = nullptr;
    std::unique_ptr<RichPDFDocument::Opening> opening_;
    std::optional<platform::ErrorInfo> failure_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: tovrelle-pdf FILE\n";
        return 2;
    }
    const std::string path = argv[1];
    platform::RunLoop::setMain(QtRunLoop::create());

    int status = 0;
    std::optional<platform::ErrorInfo> failure;
    bool popplerOnAWorker = false;
    {
        // Gone before the end: its settings are written as it goes.
        PDFToolWindow window(path);
        window.showAsBefore();
        status = app.exec();
        failure = window.failure();
        popplerOnAWorker = window.popplerOnAWorker();
    }
    if (failure) {
        const platform::ErrorInfo& error = *failure;
        std::cerr << "tovrelle-pdf: can't open '" << path << "': " << error.description << "\n";
        // Started from a file manager or a menu, nobody reads standard error.
        if (!::isatty(STDERR_FILENO)) {
            QMessageBox box(
                QMessageBox::Critical, "Tovrelle PDF",
                QString("Can't open \u201c%1\u201d.")
                    .arg(QString::fromStdString(std::filesystem::path(path).filename().string())),
                QMessageBox::Close);
            box.setInformativeText(QString::fromStdString(error.description));
            // Over every window, Tovrelle's queue window (kept above the others) too.
            box.setWindowFlag(Qt::WindowStaysOnTopHint);
            box.exec();
        }
        return 1;
    }
    // poppler's shared state goes with its last document: a worker letting its document go
    // while the program runs its exit handlers took it down under them (a crash on closing the
    // window of a long document at once). Everything is written by now.
    if (popplerOnAWorker) std::_Exit(status);
    return status;
}
