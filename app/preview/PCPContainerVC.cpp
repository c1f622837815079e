/*
 * Builds the clipping preview as one vertical column of views. displayContents empties the column,
 * then adds a title field and, when the clipping has a display cache, the views its presentation
 * type calls for, followed by creation date, source address, source application and size. Each
 * view is recorded by objectName in subviews_ and, in order, in order_. clearDisplay deletes those
 * views, forgets the delegates and the clipping, and also runs on hide. The mouse handlers drive
 * viewResizer_ and store the final size in the defaults, which setUpSizeOfContainerView reads
 * back.
 */
#include "app/preview/PCPContainerVC.h"

#include "app/presentation/ImageQuickLook.h"
#include "app/presentation/PasteboardContentsCache.h"
#include "app/presentation/PasteboardContentsPresentationType.h"
#include "app/presentation/QtTextConversions.h"
#include "app/presentation/QueueRowLayout.h"
#include "app/preview/PONameFieldDelegate.h"
#include "app/preview/POTextViewDelegate.h"
#include "foundation/runtime/Log.h"
#include "model/ContextExtras.h"
#include "model/Kinds.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsApp.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/UserDefaults.h"
#include "platform/desktop/Workspace.h"
#include "platform/image/QtImage.h"
#include "platform/pdf/PDFDocument.h"
#include "platform/pdf/PDFView.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Used for the column's outer margins and spacing, and subtracted twice in imageArea.
constexpr int margin = 3;
// The default size applies when a stored side is not above zero; minSide bounds both width and
// height while dragging.
constexpr double defaultWidth = 700, defaultHeight = 550, minSide = 300, dragMargin = 20;

// Both parts are HTML-escaped, so an address containing & or < cannot break the markup; "a&b"
// becomes "a&amp;b".
QString linkHTML(const QString& address, const QString& shown) {
    return QStringLiteral("<a href=\"%1\">%2</a>")
        .arg(address.toHtmlEscaped(), shown.toHtmlEscaped());
}

// Answers nullopt when parsing fails, and the click handlers then do nothing.
std::optional<platform::URL> urlOfLink(const QString& link) {
    return platform::URL::parse(link.toStdString());
}

} // namespace

PCPContainerVC::PCPContainerVC(std::shared_ptr<platform::UserDefaults> defaults, QWidget* parent)
    : QWidget(parent), defaults_(std::move(defaults)), viewResizer_(*this) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(margin);
    viewResizer_.dragMargin = dragMargin;
    viewResizer_.minWidth = minSide;
    viewResizer_.minHeight = minSide;
    // The size is fixed from the start, so the column lays out inside it.
    setUpSizeOfContainerView();
}

PCPContainerVC::~PCPContainerVC() = default;

void PCPContainerVC::setUpSizeOfContainerView() {
    const double width = defaults_->doubleForKey(widthKey);
    const double height = defaults_->doubleForKey(heightKey);
    // Each side falls back on its own: a stored 0 by 480 gives 700 by 480.
    setFixedSize(int(width > 0 ? width : defaultWidth), int(height > 0 ? height : defaultHeight));
}

QWidget* PCPContainerVC::subview(const std::string& name) const {
    const auto found = subviews_.find(name);
    return found == subviews_.end() ? nullptr : found->second;
}

std::vector<std::string> PCPContainerVC::subviewNames() const {
    return order_;
}

// Deleting a widget also takes it out of the layout. The delegate pointers are only cleared here,
// so the accessors answer nullptr.
void PCPContainerVC::clearDisplay() {
    for (auto& [name, view] : subviews_)
        delete view;
    subviews_.clear();
    order_.clear();
    textViewDelegate_ = nullptr;
    nameFieldDelegate_ = nullptr;
    contents_.reset();
}

void PCPContainerVC::displayContents(const std::shared_ptr<PasteboardContents>& contents) {
    // Every call starts from an empty column, even when it shows the same clipping again.
    clearDisplay();
    contents_ = contents;
    if (!contents_) return;
    // The title comes first, and is the only view when there is no display cache.
    Views views{viewForTitle()};
    if (const auto cache = displayCacheOf(*contents_)) {
        Views typed;
        switch (pasteboardContentsPresentationTypeOfCache(*cache)) {
        case PresentationType::text:
            typed = viewsForTextBasedContents(*cache);
            break;
        case PresentationType::image:
            typed = viewsForImageBasedContents(*cache);
            break;
        case PresentationType::file:
            typed = viewsForFileBasedContents(*cache);
            break;
        case PresentationType::link:
            typed = viewsForLinkBasedContents(*cache);
            break;
        case PresentationType::pdf:
            typed = viewsForPDFContents(*cache);
            break;
        // Other types, such as video, get an empty picture view.
        default:
            typed = viewsForUnknownContents();
        }
        views.insert(views.end(), typed.begin(), typed.end());
        views.insert(views.end(), {viewForCreationDate(), viewForSourceURL(*cache),
                                   viewForSourceApp(), viewForSizeOfContents(*cache)});
    }
    // This is the QVBoxLayout the constructor installed.
    auto* column = static_cast<QVBoxLayout*>(layout());
    for (QWidget* view : views) {
        // View builders return nullptr when there is nothing to show, such as a picture without
        // dimensions or no web URL; those entries are skipped.
        if (!view) continue;
        const bool grows = view->objectName() == "text" || view->objectName() == "image" ||
                           view->objectName() == "pdf";
        // Stretch factor 1 gives the text, picture or PDF view the spare height.
        column->addWidget(view, grows ? 1 : 0);
        view->show(); // a layout shows the views it gets only on the next turn of the loop
        // A repeated name would keep only the later view in subviews_, while order_ would list it
        // twice.
        subviews_[view->objectName().toStdString()] = view;
        order_.push_back(view->objectName().toStdString());
    }
    // A view that grows keeps the others at the top; without one they stay together.
    if (!subview("text") && !subview("image") && !subview("pdf")) column->addStretch(1);
    if (auto* text = qobject_cast<QTextEdit*>(subview("text")))
        text->document()->clearUndoRedoStacks();
}

QWidget* PCPContainerVC::labelNamed(const std::string& name, const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(QString::fromStdString(name));
    label->setToolTip(text);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    label->setWordWrap(true);
    return label;
}

void PCPContainerVC::didEdit() {
    if (onEdit_) onEdit_();
}

QWidget* PCPContainerVC::viewForTitle() {
    auto* field = new QLineEdit;
    field->setObjectName("title");
    field->setFont(theme_.titleFont);
    field->setAlignment(Qt::AlignHCenter);
    field->setPlaceholderText(tr("Name"));
    // The delegate takes contents_, so displayContents must set the clipping before building the
    // title.
    nameFieldDelegate_ = new PONameFieldDelegate(*field, contents_, [this](bool changed) {
        if (changed) didEdit();
    });
    return field;
}

// With the default 700 by 550 this gives 694 by 400. The max keeps both sides at least 1 in a tiny
// container.
QSize PCPContainerVC::imageArea() const {
    // Room for the title and the four detail lines below the picture.
    return QSize(std::max(1, width() - 2 * margin), std::max(1, height() - 150));
}

QWidget* PCPContainerVC::viewForImage(const QImage& image) {
    auto* view = new QLabel;
    view->setObjectName("image");
    view->setAlignment(Qt::AlignCenter);
    // A 1 by 1 minimum lets the layout shrink the label below its pixmap's size.
    view->setMinimumSize(1, 1);
    if (!image.isNull()) {
        const QSize area = imageArea();
        // Only larger pictures are scaled, keeping their proportions: 2000 by 1000 into 694 by 400
        // becomes 694 by 347. Smaller ones stay at their own size.
        const QImage shown = image.width() > area.width() || image.height() > area.height()
                                 ? image.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                 : image;
        view->setPixmap(QPixmap::fromImage(shown));
    }
    return view;
}

QWidget* PCPContainerVC::viewForDimensionsOfImage(const QImage& image) {
    // An empty picture gets no dimensions row, and displayContents skips the nullptr.
    if (image.width() == 0 || image.height() == 0) return nullptr;
    // For example "640 x 480".
    return labelNamed("imageDim", QString::asprintf("%.0lf x %.0lf", double(image.width()),
                                                    double(image.height())));
}

QWidget* PCPContainerVC::viewForText(const TextObject& text) {
    auto* view = new QTextEdit;
    view->setObjectName("text");
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, theme_.textBackgroundColor);
    view->setPalette(palette);
    // Edits reach onEdit_ only when the delegate reports a change.
    textViewDelegate_ = new POTextViewDelegate(*view, text, theme_.textBeautifier, contents_,
                                               [this](const TextObject&, bool changed) {
                                                   if (changed) didEdit();
                                               });
    return view;
}

QWidget* PCPContainerVC::viewForDescription(const std::string& description,
                                            const platform::URL& url) {
    const QString text = QString::fromStdString(description);
    // labelNamed builds a QLabel. Its text is then replaced by the link, while the tooltip keeps
    // the plain description.
    auto* label = static_cast<QLabel*>(labelNamed("description", text));
    label->setText(linkHTML(QString::fromStdString(url.absoluteString()), text));
    connect(label, &QLabel::linkActivated, this, [](const QString& link) {
        if (auto url = urlOfLink(link)) openDescriptionURL(*url);
    });
    return label;
}

QWidget* PCPContainerVC::viewForSizeOfContents(const PasteboardContentsCache& cache) {
    const std::uint64_t length = cache.dataLength();
    // Zero reads "0 byte"; anything else is in SI units with one decimal, so 1500 reads "1.5 kB".
    const QString text =
        length == 0 ? QStringLiteral("0 byte")
                    : QLocale().formattedDataSize(qint64(length), 1, QLocale::DataSizeSIFormat);
    return labelNamed("size", text);
}

QWidget* PCPContainerVC::viewForSourceURL(const PasteboardContentsCache& cache) {
    // No row at all without a web URL.
    if (!cache.webURL()) return nullptr;
    auto* view = new QWidget;
    view->setObjectName("sourceURL");
    auto* row = new QHBoxLayout(view);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(tr("From Web URL"));
    const QString address = QString::fromStdString(cache.webURL()->absoluteString());
    auto* field = new QLabel(linkHTML(address, address));
    field->setObjectName("sourceURLField");
    field->setToolTip(address);
    QPalette palette = field->palette();
    // The address takes its colour from the theme's text beautifier.
    palette.setColor(QPalette::Link, qColorOf(theme_.textBeautifier->linkColor));
    field->setPalette(palette);
    connect(field, &QLabel::linkActivated, this, [](const QString& link) {
        if (auto url = urlOfLink(link)) openSourceURL(*url);
    });
    row->addWidget(label);
    row->addWidget(field, 1);
    return view;
}

QWidget* PCPContainerVC::viewForSourceApp() {
    // With no application, the row still exists, showing an empty name; the stretches on both
    // sides centre the icon and name.
    auto application = contents_->application();
    auto* view = new QWidget;
    view->setObjectName("sourceApp");
    auto* row = new QHBoxLayout(view);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    if (application) {
        const platform::Image icon = application->icon();
        if (!icon.isNull()) {
            auto* iconView = new QLabel;
            iconView->setPixmap(QPixmap::fromImage(platform::QtImage::qImage(icon)));
            row->addWidget(iconView);
        }
    }
    const QString name = QString::fromStdString(application ? application->name() : "");
    auto* nameField = new QLabel(name);
    nameField->setObjectName("sourceAppName");
    nameField->setToolTip(name);
    row->addWidget(nameField);
    row->addStretch(1);
    return view;
}

QWidget* PCPContainerVC::viewForCreationDate() {
    const QDateTime created =
        QDateTime::fromMSecsSinceEpoch(qint64(contents_->creationDate().secondsSince1970() * 1000));
    const QLocale locale;
    // A long-format date, then the time in 24-hour form.
    return labelNamed("created", locale.toString(created.date(), QLocale::LongFormat) + " " +
                                     locale.toString(created.time(), "hh:mm:ss"));
}

PCPContainerVC::Views
PCPContainerVC::viewsForTextBasedContents(const PasteboardContentsCache& cache) {
    // A clipping without text still gets an (empty) editable view.
    return {viewForText(cache.text().value_or(TextObject{std::string()}))};
}

PCPContainerVC::Views
PCPContainerVC::viewsForImageBasedContents(const PasteboardContentsCache& cache) {
    const QImage image = platform::QtImage::qImage(cache.imageOrQuasiImage());
    Views views{viewForImage(image)};
    // Drawings get no dimensions row.
    if (!(cache.kinds() & Kinds::drawing)) views.push_back(viewForDimensionsOfImage(image));
    return views;
}

PCPContainerVC::Views
PCPContainerVC::viewsForFileBasedContents(const PasteboardContentsCache& cache) {
    // No file previewer on this desktop: the file's picture, icon or its type's icon.
    platform::Image picture = cache.imageOrQuasiImage();
    if (picture.isNull()) picture = cache.icns();
    if (picture.isNull()) picture = iconForFileURL(cache.fileURL(), true);
    Views views{viewForImage(platform::QtImage::qImage(picture))};
    // The path row appears only with a file URL.
    if (cache.fileURL())
        views.push_back(viewForDescription(cache.fileOrFolderPath(), *cache.fileURL()));
    return views;
}

PCPContainerVC::Views
PCPContainerVC::viewsForLinkBasedContents(const PasteboardContentsCache& cache) {
    return {viewForText(cache.link().value_or(TextObject{std::string()}))};
}

// The whole document in the PDF editor's view, its pages fitting the width, scrolled from
// the first page; nothing in it can be changed here.
PCPContainerVC::Views PCPContainerVC::viewsForPDFContents(const PasteboardContentsCache& cache) {
    // Both the document and its data are needed; otherwise, or when loading fails, the empty
    // picture view is shown instead.
    if (!cache.pdfDocument() || !cache.pdfData()) return viewsForUnknownContents();
    platform::ErrorInfo error;
    auto document = platform::pdf::PDFDocument::load(*cache.pdfData(), &error);
    if (!document) {
        OV::logMessage("Can't show the PDF document of the preview: %s", error.logText().c_str());
        return viewsForUnknownContents();
    }
    auto* view = new platform::pdf::PDFView;
    view->setObjectName("pdf");
    view->setAutoScales(true);
    view->setDocument(std::move(document));
    return {view};
}

PCPContainerVC::Views PCPContainerVC::viewsForUnknownContents() {
    return {viewForImage(QImage())};
}

bool PCPContainerVC::openSourceURL(const platform::URL& url) {
    // Lower-casing lets "HTTPS" pass too; any other scheme opens nothing and answers false.
    const QString scheme = QString::fromStdString(url.scheme()).toLower();
    if (scheme != "http" && scheme != "https") return false;
    return platform::Workspace::shared()->openURL(url);
}

bool PCPContainerVC::openDescriptionURL(const platform::URL& url) {
    // The folder that holds the file, as close to showing the file itself as desktops go.
    if (url.isFileURL())
        return platform::Workspace::shared()->openURL(url.deletingLastPathComponent());
    return openSourceURL(url);
}

void PCPContainerVC::mousePressEvent(QMouseEvent* event) {
    // Each press sets a new starting point for the resizer; the base call keeps normal press
    // handling.
    viewResizer_.startOnCurrentMouseLocation();
    QWidget::mousePressEvent(event);
}

void PCPContainerVC::mouseMoveEvent(QMouseEvent* event) {
    if (viewResizer_.resizeViewBasedOnDraggedDistance()) {
        // When the container sits inside another window, that window resizes to fit it.
        if (QWidget* top = window(); top != this) top->adjustSize();
    }
    QWidget::mouseMoveEvent(event);
}

void PCPContainerVC::mouseReleaseEvent(QMouseEvent* event) {
    // Only a press that became a resize writes the size, so plain clicks leave the defaults alone.
    if (viewResizer_.dragStarted()) {
        defaults_->set(widthKey, platform::Value(double(width())));
        defaults_->set(heightKey, platform::Value(double(height())));
    }
    QWidget::mouseReleaseEvent(event);
}

void PCPContainerVC::hideEvent(QHideEvent* event) {
    // Hiding drops every view and the clipping, so it must be displayed again before it is shown.
    clearDisplay();
    QWidget::hideEvent(event);
}
