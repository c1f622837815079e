#include "app/onboarding/AboutThisAppWC.h"

#include "foundation/ui_support/AppHelpers.h"
#include "platform/base/ProgramFiles.h"
#include "platform/base/URL.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <filesystem>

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

void AboutThisAppWC::acknowledgments() {
    if (!acknowledgmentsPath_.empty()) OV::openURL(platform::URL::fileURL(acknowledgmentsPath_));
}

std::string programAcknowledgmentsPath() {
    const std::string path = platform::programFilesFolder() + "/Acknowledgments.txt";
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored) ? path : std::string();
}
