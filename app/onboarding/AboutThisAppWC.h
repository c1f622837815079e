#pragma once

#include "foundation/widgets/WindowSheetController.h"

#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <string>

// The about box, shown as a sheet: the program's icon, name and version, and buttons for
// its social-media pages, its privacy policy and its acknowledgments (shown in a window of
// its own, over the box). The pages' addresses
// are settings, empty unless someone sets them; a page without an address has no button,
// and neither has a missing acknowledgments document.
//
//     OV::attachSheet(window, [&](const std::shared_ptr<SheetAttacher>& attacher) {
//         auto sheet = std::make_shared<AboutThisAppWC>();
//         sheet->setSheetAttacher(attacher);
//         sheet->setAppName("Tovrelle");
//         ...
//         sheet->windowDidLoad();
//         return sheet;
//     });
//
// Main thread only.
class AboutThisAppWC : public WindowSheetController {
public:
    static constexpr const char* twitterTitle = "Twitter";
    static constexpr const char* facebookTitle = "Facebook";
    static constexpr const char* privacyPolicyTitle = "Privacy Policy";
    static constexpr const char* acknowledgmentsTitle = "Acknowledgments";

    AboutThisAppWC();

    void setIcon(QPixmap icon) { icon_ = std::move(icon); }
    void setAppName(std::string name) { appName_ = std::move(name); }
    void setAppVerStr(std::string version) { appVerStr_ = std::move(version); }
    void setTwitterURL(std::string url) { twitterURL_ = std::move(url); }
    void setFacebookURL(std::string url) { facebookURL_ = std::move(url); }
    void setPrivacyPolicyURL(std::string url) { privacyPolicyURL_ = std::move(url); }
    // The acknowledgments document; empty when there is none.
    void setAcknowledgmentsPath(std::string path) { acknowledgmentsPath_ = std::move(path); }

    // Fills the window from the values set above.
    void windowDidLoad();

    QLabel* iconView() const { return iconView_; }
    QLabel* nameLabel() const { return nameLabel_; }
    QLabel* versionLabel() const { return versionLabel_; }
    QPushButton* twitterButton() const { return twitterButton_; }
    QPushButton* facebookButton() const { return facebookButton_; }
    QPushButton* privacyPolicyButton() const { return privacyPolicyButton_; }
    QPushButton* acknowledgmentsButton() const { return acknowledgmentsButton_; }

    void twitter();
    void facebook();
    void privacyPolicy();
    void acknowledgments();

private:
    QPixmap icon_;
    std::string appName_, appVerStr_;
    std::string twitterURL_, facebookURL_, privacyPolicyURL_, acknowledgmentsPath_;
    QLabel* iconView_;
    QLabel* nameLabel_;
    QLabel* versionLabel_;
    QPushButton* twitterButton_;
    QPushButton* facebookButton_;
    QPushButton* privacyPolicyButton_;
    QPushButton* acknowledgmentsButton_;
    QPointer<QDialog> acknowledgmentsWindow_; // shown by acknowledgments()
};

// The program's acknowledgments document (the licences of the libraries it links), made at
// build time and installed with the program; "" when it is missing.
std::string programAcknowledgmentsPath();
