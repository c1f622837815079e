// The clipping preview: what it shows of each kind of clipping, what a click on an address
// opens, editing the name and the text, and pictures of it for people to look at
// (build/preview-text.png, build/preview-image.png, build/preview-pdf.png).

#include "app/presentation/PasteboardContentsCacheLoader.h"
#include "app/presentation/QueueRowLayout.h"
#include "app/preview/PCPContainerVC.h"
#include "app/preview/PONameFieldDelegate.h"
#include "app/preview/POTextViewDelegate.h"
#include "app/preview/PasteboardContentsPreviewer.h"
#include "model/PasteboardContentsApp.h"
#include "platform/base/UserDefaults.h"
#include "platform/desktop/fake/FakeWorkspace.h"
#include "platform/pdf/PDFDocument.h"
#include "platform/pdf/PDFPage.h"
#include "platform/pdf/PDFScrollView.h"
#include "platform/pdf/PDFView.h"
#include "platform/text/RichTextFormat.h"
#include "platform/text/TextAttributes.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/Artifacts.h"
#include "tests/model/FCPXClipFixture.h"

#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using Names = std::vector<std::string>;

// Opens a store and points the shared workspace at a FakeWorkspace that records opened addresses.
// It also shows an anchor widget for the popover to sit beside. preview() is the usual way in: it
// loads a clipping's cache before asking the previewer to show it.
class PreviewTest : public OpenStoreTest {
protected:
    void SetUp() override {
        OpenStoreTest::SetUp();
        // URLs that the code under test opens land in workspace->openedURLs() and never reach the
        // desktop.
        platform::Workspace::setShared(workspace);
        // The anchor is visible and has real global geometry, so the popover's position can be
        // compared with it.
        anchor.setGeometry(100, 100, 200, 40);
        anchor.show();
    }
    void TearDown() override {
        // The previewer is destroyed first, while the workspace and the store it was used with
        // still exist. The shared workspace is then unset so no later test reaches this one.
        previewer.reset();
        platform::Workspace::setShared(nullptr);
        OpenStoreTest::TearDown();
    }

    // Inserts a clipping built from the entries and refreshes the wrapper from them. It names the
    // clipping unless name is empty, then saves; saveOrError returns something only on failure.
    std::shared_ptr<PasteboardContents> clippingOf(TADs entries, const std::string& name = "") {
        auto clipping = insertClipping(context(), std::move(entries));
        clipping->itemsWrapper()->refreshOtherPropertiesAfterChangingItems();
        if (!name.empty()) clipping->setName(name);
        EXPECT_FALSE(saveOrError(context(), "test"));
        return clipping;
    }

    // Shows the clipping once its complete cache is there (a file's never is: its picture
    // is always a thumbnail, so it loads again).
    PCPContainerVC& preview(const std::shared_ptr<PasteboardContents>& clipping) {
        // Loading the cache and draining the loop first means previewContents finds the cache
        // ready. The handler passed in counts each edit into edits.
        loader->loadCacheForContents(clipping, nullptr, false, {});
        loop->runPending();
        previewer->previewContents(clipping, &anchor, PopoverEdge::right, [this] { ++edits; });
        PCPContainerVC& container = previewer->containerVC();
        // Waits until the container has switched to this clipping, since showing it can finish on
        // a later turn of the loop.
        EXPECT_TRUE(loop->runUntil([&] { return container.contents() == clipping; }));
        return container;
    }

    // Returns an empty string when no subview has that name or the subview is not a QLabel. A
    // missing label then fails a contains() check instead of crashing.
    QString labelText(const std::string& name) {
        auto* label = qobject_cast<QLabel*>(previewer->containerVC().subview(name));
        return label ? label->text() : QString();
    }

    // Saves a picture of the preview into the build folder.
    void savePicture(const std::string& file) {
        // Grabs the whole popover, not just the container, so the picture matches what is on
        // screen.
        const QImage shot = previewer->popover().grab().toImage();
        EXPECT_FALSE(shot.isNull());
        saveBuildArtifact(shot, file);
    }

    std::shared_ptr<platform::FakeWorkspace> workspace =
        std::make_shared<platform::FakeWorkspace>();
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
    std::shared_ptr<PasteboardContentsCacheLoader> loader = PasteboardContentsCacheLoader::create();
    std::unique_ptr<PasteboardContentsPreviewer> previewer =
        std::make_unique<PasteboardContentsPreviewer>(loader, defaults);
    // The widget that previews attach to; SetUp gives it its geometry.
    QWidget anchor;
    // Counts calls of the edit handler passed in preview(); tests compare it to tell a real edit
    // from a no-op.
    int edits = 0;
};

TEST_F(PreviewTest, ShowsEachKindOfClippingWithItsViews) {
    // Its path shows as it is, ":" and all.
    const std::filesystem::path file = folder / "notes 10:30.txt";
    std::ofstream(file) << "notes";
    // One kind of clipping: its entries, the subviews expected in their order, and the text it
    // should show.
    struct Case {
        std::string what;
        TADs entries;
        Names views;
        std::string shownText; // of the text view, or of the label named below
        std::string label;
    };
    // The pdf case has neither a text view nor a label, so only its view names and title are
    // checked.
    const std::vector<Case> cases = {
        {"text",
         {textEntry("Hello, preview")},
         {"title", "text", "created", "sourceApp", "size"},
         "Hello, preview",
         ""},
        {"image",
         {dataEntry("public.png", pngOfSize(160, 60))},
         {"title", "image", "imageDim", "created", "sourceApp", "size"},
         "160 x 60",
         "imageDim"},
        {"file",
         {entryOf("public.file-url", platform::URL::fileURL(file.string()).absoluteString())},
         {"title", "image", "description", "created", "sourceApp", "size"},
         file.string(),
         "description"},
        {"link",
         {entryOf("public.url", "https://example.com/page"), textEntry("https://example.com/page")},
         {"title", "text", "created", "sourceApp", "size"},
         "https://example.com/page",
         ""},
        {"pdf",
         {dataEntry("com.adobe.pdf", pdfWithPages(2))},
         {"title", "pdf", "created", "sourceApp", "size"},
         "",
         ""},
    };
    // Each clipping is named after its case, so the title field must show that same word.
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        PCPContainerVC& shown = preview(clippingOf(each.entries, each.what));
        EXPECT_EQ(shown.subviewNames(), each.views);
        EXPECT_EQ(qobject_cast<QLineEdit*>(shown.subview("title"))->text().toStdString(),
                  each.what);
        // Only kinds that have a text view compare its plain text; the others use the label below.
        if (auto* text = qobject_cast<QTextEdit*>(shown.subview("text"))) {
            EXPECT_EQ(text->toPlainText().toStdString(), each.shownText);
        }
        // The check is contains, not equals: the label may hold more than the expected part, such
        // as the file's full path inside its description.
        if (!each.label.empty()) {
            EXPECT_TRUE(labelText(each.label).contains(QString::fromStdString(each.shownText)))
                << labelText(each.label).toStdString();
        }
        EXPECT_TRUE(previewer->isPreviewing());
        // Beside the view it previews for, not over it.
        EXPECT_FALSE(previewer->popover().frameGeometry().intersects(
            QRect(anchor.mapToGlobal(QPoint()), anchor.size())));
    }
}

// A PDF shows whole, in the PDF editor's view: every page, fitting the width, scrolled
// from the first, and nothing in it can be drawn on.
TEST_F(PreviewTest, APDFShowsEveryPageInAScrollingView) {
    // Three pages are enough to be taller than the preview, which the scroll check below relies
    // on.
    PCPContainerVC& shown = preview(clippingOf({dataEntry("com.adobe.pdf", pdfWithPages(3))}));
    auto* view = qobject_cast<platform::pdf::PDFView*>(shown.subview("pdf"));
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->document());
    EXPECT_EQ(view->document()->pageCount(), 3);
    EXPECT_TRUE(view->autoScales());
    EXPECT_FALSE(view->isInMarkupMode());
    ASSERT_TRUE(view->currentPage());
    // The first page is current right after showing.
    EXPECT_EQ(view->document()->indexForPage(*view->currentPage()), 0);
    savePicture("preview-pdf.png");

    QScrollBar* scroll = view->scrollView()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0) << "three pages are taller than the preview";
    // Scrolling to the end makes the third page, index 2, current.
    scroll->setValue(scroll->maximum());
    ASSERT_TRUE(view->currentPage());
    EXPECT_EQ(view->document()->indexForPage(*view->currentPage()), 2);

    // Bytes that only claim to be a PDF show as unknown contents.
    PCPContainerVC& broken =
        preview(clippingOf({dataEntry("com.adobe.pdf", platform::Data::fromString("%PDF-no"))}));
    // No pdf subview is built for bytes that fail to load as a document.
    EXPECT_FALSE(broken.subview("pdf"));
}

TEST_F(PreviewTest, ShowsTheSourceApplicationDateAndSize) {
    // Five characters, which the size label reports as "5 bytes".
    auto clipping = clippingOf({textEntry("12345")}, "five");
    auto application = PasteboardContentsApp::createWithName("Editor", "org.example.Editor",
                                                             platform::Image(), context());
    clipping->setApplication(application);
    clipping->setCreationDate(platform::Date::fromSecondsSince1970(1'700'000'000));
    PCPContainerVC& shown = preview(clipping);
    auto* name = shown.subview("sourceApp")->findChild<QLabel*>("sourceAppName");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), "Editor");
    // Only the year is checked, so the test does not depend on how the rest of the date is
    // formatted.
    EXPECT_TRUE(labelText("created").contains("2023")) << labelText("created").toStdString();
    EXPECT_EQ(labelText("size"), "5 bytes");
}

TEST_F(PreviewTest, AClippingWithoutACompleteCacheShowsWhenItsCacheArrives) {
    // 3000 characters with no cache loaded beforehand: the previewer starts empty and fills in
    // once the loader delivers.
    auto clipping = clippingOf({textEntry(std::string(3000, 'x'))}, "long");
    previewer->previewContents(clipping, &anchor, PopoverEdge::bottom, {});
    // Before the cache arrives, the container shows no subviews at all.
    EXPECT_EQ(previewer->containerVC().subviewNames(), Names{});
    ASSERT_TRUE(loop->runUntil([&] { return previewer->containerVC().subview("text"); }));
    auto* text = qobject_cast<QTextEdit*>(previewer->containerVC().subview("text"));
    // The whole text shows, all 3000 characters.
    EXPECT_EQ(text->toPlainText().size(), 3000);

    // Previewing another clipping drops the first one's cache.
    preview(clippingOf({textEntry("other")}));
    EXPECT_FALSE(displayCacheOf(*clipping));
}

TEST_F(PreviewTest, AnotherApplicationsClipDataShowsAsItsNameAndNothingElse) {
    // The archive names a class that could do harm; it stays a name.
    fixtures::ClipArchive clip;
    // The root refers to the task and to the sequence wrapped in another object; only the
    // sequence's name, "Interview", may come out of it.
    const auto sequence = clip.named("FFAnchoredSequence", "Interview");
    const auto task =
        clip.archive.addInstanceReferring("NSTask", {{"launchPath", clip.archive.add("/bin/sh")},
                                                     {"displayName", clip.archive.add("x")}});
    const auto wrapped =
        clip.archive.addInstanceReferring("FigTimeRangeAndObject", {{"object", sequence}});
    const auto root = clip.root({task}, {wrapped, task});
    auto clipping = clippingOf({dataEntry("com.apple.flexo.proFFPasteboardUTI", clip.data(root))});
    std::optional<bool> named;
    // mayDeriveNameAndDo reports through its callback whether it named the clipping. runPending
    // lets that callback run before named is checked.
    clipping->mayDeriveNameAndDo([&](bool didName) { named = didName; });
    loop->runPending();
    ASSERT_EQ(named, true);

    PCPContainerVC& shown = preview(clipping);
    EXPECT_EQ(qobject_cast<QLineEdit*>(shown.subview("title"))->text(), "Interview");
    // The list has an image view but no text view, and the image view holds no pixmap.
    EXPECT_EQ(shown.subviewNames(), (Names{"title", "image", "created", "sourceApp", "size"}));
    EXPECT_TRUE(qobject_cast<QLabel*>(shown.subview("image"))->pixmap().isNull());
}

// A web archive says where it came from with any address it likes: only web pages open.
TEST_F(PreviewTest, OnlyWebAddressesOpenFromTheSourceAddress) {
    struct Case {
        std::string address;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"http://example.com/", true},    {"https://example.com/a?b=c", true},
        {"HTTPS://example.com/", true},   {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},   {"ftp://example.com/file", false},
        {"data:text/plain,hello", false}, {"x-scheme-handler:do-something", false},
        {"smb://server/share", false},
    };
    // Each address goes straight to openSourceURL. Its result and the count of opened URLs must
    // agree: one more only for http or https, in either letter case.
    for (const Case& each : cases) {
        SCOPED_TRACE(each.address);
        const auto url = platform::URL::parse(each.address);
        ASSERT_TRUE(url);
        const std::size_t before = workspace->openedURLs().size();
        EXPECT_EQ(PCPContainerVC::openSourceURL(*url), each.opens);
        EXPECT_EQ(workspace->openedURLs().size(), before + (each.opens ? 1 : 0));
    }
    // A file's path opens the folder that holds it.
    ASSERT_TRUE(PCPContainerVC::openDescriptionURL(platform::URL::fileURL("/tmp/a/notes.txt")));
    EXPECT_EQ(workspace->openedURLs().back().path(), "/tmp/a");
    // An address that is not a file is refused here too.
    EXPECT_FALSE(PCPContainerVC::openDescriptionURL(*platform::URL::parse("javascript:x")));
}

TEST_F(PreviewTest, AClickOnAWebArchivesSourceAddressOpensOnlyAWebPage) {
    for (const auto& [address, opens] : std::vector<std::pair<std::string, bool>>{
             {"https://example.com/", true}, {"file:///home/me/secret", false}}) {
        SCOPED_TRACE(address);
        // A minimal web archive whose main resource names the address under test.
        const std::string archive =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
            "<key>WebMainResource</key><dict><key>WebResourceURL</key><string>" +
            address +
            "</string><key>WebResourceMIMEType</key><string>text/html</string>"
            "<key>WebResourceData</key><data>PGI+eDwvYj4=</data></dict></dict></plist>";
        PCPContainerVC& shown =
            preview(clippingOf({entryOf("com.apple.webarchive", archive), textEntry("x")}));
        auto* field = shown.subview("sourceURL")->findChild<QLabel*>("sourceURLField");
        ASSERT_TRUE(field);
        const std::size_t before = workspace->openedURLs().size();
        // Emitting the label's linkActivated signal acts as a click on the shown link.
        emit field->linkActivated(QString::fromStdString(address));
        EXPECT_EQ(workspace->openedURLs().size(), before + (opens ? 1 : 0));
    }
}

TEST_F(PreviewTest, EditingTheNameSavesItAndAnEmptyNameRemovesIt) {
    auto clipping = clippingOf({textEntry("words")}, "Old");
    PCPContainerVC& shown = preview(clipping);
    auto* title = qobject_cast<QLineEdit*>(shown.subview("title"));
    // The field is changed directly. The delegate's end-of-editing call then does what leaving the
    // field would do.
    title->setText("New");
    shown.nameFieldDelegate()->controlTextDidEndEditing();
    EXPECT_EQ(clipping->name(), "New");
    EXPECT_EQ(title->toolTip(), "New");
    EXPECT_EQ(edits, 1);
    // No pending changes: the new name has already been saved.
    EXPECT_FALSE(context().hasChanges());

    // Ending again with the same text is not an edit, so edits stays at 1.
    shown.nameFieldDelegate()->controlTextDidEndEditing(); // unchanged
    EXPECT_EQ(edits, 1);
    title->clear();
    // An empty field clears the name entirely rather than storing an empty string.
    shown.nameFieldDelegate()->controlTextDidEndEditing();
    EXPECT_EQ(clipping->name(), std::nullopt);
    EXPECT_EQ(edits, 2);
}

TEST_F(PreviewTest, EditedTextGoesIntoTheClipping) {
    auto clipping = clippingOf({textEntry("before")}, "t");
    PCPContainerVC& shown = preview(clipping);
    auto* text = qobject_cast<QTextEdit*>(shown.subview("text"));
    // Ending without any change counts no edit.
    shown.textViewDelegate()->textDidEndEditing(); // nothing typed
    EXPECT_EQ(edits, 0);
    text->setPlainText("after");
    // Changing the text sets the edited flag. Ending the edit writes the text, counts one edit and
    // clears the flag.
    EXPECT_TRUE(shown.textViewDelegate()->textViewEdited());
    shown.textViewDelegate()->textDidEndEditing();
    EXPECT_EQ(edits, 1);
    EXPECT_FALSE(shown.textViewDelegate()->textViewEdited());
    EXPECT_EQ(clipping->itemsWrapper()->string(), "after");
    EXPECT_FALSE(context().hasChanges());

    // A clipping deleted meanwhile is not written.
    text->setPlainText("too late");
    // The clipping is deleted before editing ends, so nothing is written and no edit is counted.
    context().deleteObject(clipping);
    shown.textViewDelegate()->textDidEndEditing();
    EXPECT_EQ(edits, 1);
}

// Dragging an edge resizes the preview, not below 300 by 300; the size is kept for the next.
// The view shows rich text restyled for its background; an edit is stored in the text's own
// look, with what was typed in the look of the characters beside it.
TEST_F(PreviewTest, EditedRichTextKeepsItsOwnLook) {
    using namespace platform::AttributeName;
    // Dark red, 40 point bold Serif, over all 7 characters of the original.
    const platform::Color darkRed(0.5, 0, 0, 1);
    platform::AttributedString original("Big red");
    original.addAttribute(font, platform::Font{"Serif", 40, platform::Font::bold}, {0, 7});
    original.addAttribute(foregroundColor, darkRed, {0, 7});
    PCPTheme dark;
    dark.darkBackground = true;
    // A dark theme with brightening makes the view show the text in colours other than the stored
    // ones.
    dark.textBeautifier->brightensText = true;
    previewer->setTheme(dark);
    auto clipping =
        clippingOf({dataEntry("public.rtf", platform::writeRTF(original)), textEntry("Big red")});
    PCPContainerVC& shown = preview(clipping);
    ASSERT_TRUE(shown.textViewDelegate()->isRichText());
    auto* text = qobject_cast<QTextEdit*>(shown.subview("text"));
    QTextCursor cursor(text->document());
    cursor.movePosition(QTextCursor::End);
    // The view shows the end of the text in a colour other than the stored dark red, restyled for
    // the dark background.
    EXPECT_NE(cursor.charFormat().foreground().color(), QColor::fromRgbF(0.5, 0, 0));
    // Typed at the end, so the new characters sit beside the last styled ones.
    cursor.insertText(" wine");
    shown.textViewDelegate()->textDidEndEditing();

    const auto stored = clipping->itemsWrapper()->readText();
    ASSERT_TRUE(stored);
    const auto* rich = std::get_if<platform::AttributedString>(&*stored);
    ASSERT_TRUE(rich);
    EXPECT_EQ(rich->string(), "Big red wine");
    // Index 0 is in the original text. Index 10 is the n of the typed "wine" (w=8, i=9, n=10).
    // Both old and new characters must come back dark red at 40 points.
    for (std::size_t at : {0u, 10u}) {
        SCOPED_TRACE(at);
        const auto* color = rich->attributeAt<platform::Color>(foregroundColor, at);
        ASSERT_TRUE(color);
        EXPECT_TRUE(color->isApproximately(darkRed, 0.01));
        const auto* shownFont = rich->attributeAt<platform::Font>(font, at);
        ASSERT_TRUE(shownFont);
        EXPECT_EQ(shownFont->pointSize, 40);
    }
}

TEST_F(PreviewTest, KeepsTheSizeItIsDraggedToAndNeverGoesBelowTheMinimum) {
    auto clipping = clippingOf({textEntry("sized")});
    PCPContainerVC& shown = preview(clipping);
    // 700 by 550 is the size when nothing is stored in defaults.
    EXPECT_EQ(shown.size(), QSize(700, 550));
    // Moves the real cursor and sends the container a mouse event with local and global positions.
    // The left button is held on every event except the release.
    auto mouse = [&](QEvent::Type type, QPoint global) {
        QCursor::setPos(global);
        const QPointF local = shown.mapFromGlobal(QPointF(global));
        QMouseEvent event(type, local, QPointF(global), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&shown, &event);
    };
    // Five points in from the bottom-right corner, inside the margin where a press starts a
    // resize.
    const QPoint corner = shown.mapToGlobal(QPoint(695, 545)); // within the drag margin
    QCursor::setPos(corner);
    // The drag only means something if the cursor can actually be placed there.
    ASSERT_EQ(QCursor::pos(), corner);
    mouse(QEvent::MouseButtonPress, corner);
    // Moving 300 left and 150 up takes 700 by 550 to 400 by 400.
    mouse(QEvent::MouseMove, corner - QPoint(300, 150)); // to 400 by 400
    EXPECT_EQ(shown.size(), QSize(400, 400));
    // Another 200 each way would give 200 by 200, under the 300 minimum, so the size stays.
    mouse(QEvent::MouseMove, corner - QPoint(500, 350)); // to 200 by 200: refused
    EXPECT_EQ(shown.size(), QSize(400, 400));
    mouse(QEvent::MouseButtonRelease, corner - QPoint(500, 350));
    // The release writes the final size under widthKey and heightKey.
    EXPECT_EQ(defaults->doubleForKey(PCPContainerVC::widthKey), 400);
    EXPECT_EQ(defaults->doubleForKey(PCPContainerVC::heightKey), 400);

    previewer->stopPreview();
    // After stopping, the next preview opens at the stored 400 by 400.
    EXPECT_EQ(preview(clipping).size(), QSize(400, 400));
}

TEST_F(PreviewTest, ClosingThePopoverRunsOnStop) {
    int stops = 0;
    // A single stopPreview must run the stop handler exactly once.
    previewer->setOnStop([&] { ++stops; });
    preview(clippingOf({textEntry("closing")}));
    previewer->stopPreview();
    EXPECT_FALSE(previewer->isPreviewing());
    EXPECT_EQ(stops, 1);
    // The previewer drops the clipping once stopped.
    EXPECT_FALSE(previewer->contents());
}

TEST_F(PreviewTest, RendersTextAndImagePreviews) {
    // The stored size is read when the preview opens, so it is set before the first preview.
    defaults->set(PCPContainerVC::widthKey, platform::Value(420.0));
    defaults->set(PCPContainerVC::heightKey, platform::Value(320.0));
    preview(clippingOf({textEntry("The quick brown fox jumps over the lazy dog.\n\n"
                                  "A second paragraph, to show how text wraps in the preview.")},
                       "A note"));
    savePicture("preview-text.png");
    PCPTheme dark;
    dark.darkBackground = true;
    dark.textBackgroundColor = QColor(30, 30, 30);
    // The theme is switched between shots, so the image picture is taken on a dark background.
    previewer->setTheme(dark);
    preview(clippingOf({dataEntry("public.png", pngOfSize(300, 160))}, "A picture"));
    // A 300 by 160 PNG is reported as "300 x 160".
    EXPECT_EQ(labelText("imageDim"), "300 x 160");
    savePicture("preview-image.png");
}

} // namespace
