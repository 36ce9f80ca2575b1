#pragma once
// TAboutForm: the About box. The product, its author and revision and the maker's web
// address over a picture, with a button that opens the web site. Created by the clock
// window's "About" on first use and shown modeless; closing it only hides it.

#include "Dialog.h"

#include <QString>

class QLabel;
class QPushButton;

// The maker's web site, shown in the About box and opened by "Visit Site": the build
// setting BRINLOW_SITE_ADDRESS, or, where the build sets none, the help page beside the
// program (a file address), so the button never opens a dead address.
QString SiteAddress();
// The build setting alone; empty when the build sets none.
extern const QString ConfiguredSiteAddress;

class TAboutForm : public TDialog {
public:
    explicit TAboutForm(QWidget* parent = nullptr);
    ~TAboutForm() override;

    // Parts, in the order the window declares them.
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Image1 = nullptr;
    QPushButton* OKbtn = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* Button1 = nullptr;
    QLabel* revlabel = nullptr;

    void FormCreate();
    void OKbtnClick();
    void Label3Click();
};

extern TAboutForm* AboutForm;

// Opens a web address in the registered browser, or else with the desktop's handler.
void OpenWebAddress(const QString& address);
// The full path of the registered browser program; empty when there is none.
QString FindBrowser();
