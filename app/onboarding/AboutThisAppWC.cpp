/*
 * Builds the about dialog in the constructor as an icon, name and version above a row of link
 * buttons and an OK button, then fills it in windowDidLoad from the fields set on it. A link
 * button shows only when its address or path is non-empty. A click opens the address, or, for the
 * acknowledgments, a text window of the dialog's own.
 */
#include "app/onboarding/AboutThisAppWC.h"

#include "foundation/ui_support/AppHelpers.h"
#include "platform/base/ProgramFiles.h"

#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <filesystem>

// The widgets start without a parent; adding them to the dialog's layout makes the dialog their
// owner.
AboutThisAppWC::AboutThisAppWC()
    : iconView_(new QLabel), nameLabel_(new QLabel), versionLabel_(new QLabel),
      twitterButton_(new QPushButton(twitterTitle)),
      facebookButton_(new QPushButton(facebookTitle)),
      privacyPolicyButton_(new QPushButton(privacyPolicyTitle)),
      acknowledgmentsButton_(new QPushButton(acknowledgmentsTitle)) {
    QDialog* dialog = window();
    dialog->setWindowTitle("About");
    iconView_->setFixedSize(96, 96);
    iconView_->setAlignment(Qt::AlignCenter);
    QFont big = nameLabel_->font();
    big.setBold(true);
    // A 13-point font becomes 19.5 points.
    big.setPointSizeF(big.pointSizeF() * 1.5);
    nameLabel_->setFont(big);
    for (QLabel* label : {nameLabel_, versionLabel_})
        label->setAlignment(Qt::AlignHCenter);

    auto* links = new QHBoxLayout;
    links->addStretch();
    for (QPushButton* button :
         {twitterButton_, facebookButton_, privacyPolicyButton_, acknowledgmentsButton_})
        links->addWidget(button);
    links->addStretch();
    auto* ok = new QPushButton("OK");
    ok->setDefault(true);

    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(iconView_, 0, Qt::AlignHCenter);
    layout->addWidget(nameLabel_);
    layout->addWidget(versionLabel_);
    layout->addSpacing(12);
    layout->addLayout(links);
    layout->addWidget(ok, 0, Qt::AlignRight);

    // The dialog is each connection's context, so the connections end with it.
    QObject::connect(twitterButton_, &QPushButton::clicked, dialog, [this] { twitter(); });
    QObject::connect(facebookButton_, &QPushButton::clicked, dialog, [this] { facebook(); });
    QObject::connect(privacyPolicyButton_, &QPushButton::clicked, dialog,
                     [this] { privacyPolicy(); });
    QObject::connect(acknowledgmentsButton_, &QPushButton::clicked, dialog,
                     [this] { acknowledgments(); });
    QObject::connect(ok, &QPushButton::clicked, dialog, [this] { close(); });
}

void AboutThisAppWC::windowDidLoad() {
    iconView_->setPixmap(icon_);
    nameLabel_->setText(QString::fromStdString(appName_));
    versionLabel_->setText(QString("Version %1").arg(QString::fromStdString(appVerStr_)));
    // The stretches on both sides of the row keep the remaining buttons centred.
    twitterButton_->setVisible(!twitterURL_.empty());
    facebookButton_->setVisible(!facebookURL_.empty());
    privacyPolicyButton_->setVisible(!privacyPolicyURL_.empty());
    acknowledgmentsButton_->setVisible(!acknowledgmentsPath_.empty());
}

void AboutThisAppWC::twitter() {
    OV::openURLString(twitterURL_);
}

void AboutThisAppWC::facebook() {
    OV::openURLString(facebookURL_);
}

void AboutThisAppWC::privacyPolicy() {
    OV::openURLString(privacyPolicyURL_);
}

// In a window of the program's own, over the about box: a text of a few kilobytes that
// needs no other program (an editor may take long to come up, or there may be none).
void AboutThisAppWC::acknowledgments() {
    if (acknowledgmentsPath_.empty()) return;
    // An open window is raised and activated instead of opening a second one.
    if (acknowledgmentsWindow_) {
        acknowledgmentsWindow_->raise();
        acknowledgmentsWindow_->activateWindow();
        return;
    }
    // A child window of the about dialog, deleted with it, and through WA_DeleteOnClose deleted
    // when closed.
    auto* shown = new QDialog(window());
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->setObjectName("acknowledgments");
    shown->setWindowTitle(acknowledgmentsTitle);
    auto* text = new QPlainTextEdit(shown);
    text->setReadOnly(true);
    QFile file(QString::fromStdString(acknowledgmentsPath_));
    // The file is read whole as UTF-8; when it can't be opened, the window shows the file name and
    // the error instead of staying empty.
    if (file.open(QIODevice::ReadOnly))
        text->setPlainText(QString::fromUtf8(file.readAll()));
    else
        text->setPlainText(QString("The acknowledgments can't be read from %1: %2.")
                               .arg(file.fileName(), file.errorString()));
    auto* close = new QPushButton("Close", shown);
    QObject::connect(close, &QPushButton::clicked, shown, &QDialog::close);
    auto* layout = new QVBoxLayout(shown);
    // The text takes all the extra height, while the close button keeps its own size at the right.
    layout->addWidget(text, 1);
    layout->addWidget(close, 0, Qt::AlignRight);
    shown->resize(720, 520);
    acknowledgmentsWindow_ = shown;
    shown->show();
}

std::string programAcknowledgmentsPath() {
    const std::string path = platform::programFilesFolder() + "/Acknowledgments.txt";
    std::error_code ignored;
    // The error_code form of is_regular_file doesn't throw: a missing file or an error gives an
    // empty string, the value for which the acknowledgments button is hidden.
    return std::filesystem::is_regular_file(path, ignored) ? path : std::string();
}
