#include "shell/MyDialog.h"

#include "shell/MyTaskBarIcon.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

wxBEGIN_EVENT_TABLE(MyDialog, wxDialog)
    EVT_BUTTON(ID_MAP_DRIVE, MyDialog::onLoginPwdOK)
    EVT_BUTTON(ID_REQUEST_ACCESS, MyDialog::onDeviceAuthOK)
    EVT_BUTTON(wxID_EXIT, MyDialog::onExit)
    EVT_CLOSE(MyDialog::onCloseWindow)
    EVT_TIMER(wxID_ANY, MyDialog::onTimer)
    EVT_TEXT(ID_LOGIN_URL, MyDialog::onURLTextChanged)
    EVT_HYPERLINK(ID_LINK_PROXY, MyDialog::OnShowProxy)
    EVT_HYPERLINK(ID_LINK_DEVCODE, MyDialog::OnShowDevCode)
    EVT_HYPERLINK(ID_LINK_PASSWORD, MyDialog::OnShowPassword)
    EVT_HYPERLINK(ID_LINK_SSO, MyDialog::OnShowSSO)
    EVT_CHOICE(ID_LANGUAGE_PWD, MyDialog::OnLanguageSelectedPwdPage)
    EVT_CHOICE(ID_LANGUAGE_DEVCODE, MyDialog::OnLanguageSelectedDevCodePage)
    EVT_CHOICE(ID_LANGUAGE_SSO, MyDialog::OnLanguageSelectedDevSSOPage)
wxEND_EVENT_TABLE()

MyDialog::MyDialog(wxWindow* parent, int id, const wxString& title, const wxPoint& pos, const wxSize& size,
                   long style) {
    Create(parent, id, title, pos, size, style);
}

MyDialog::~MyDialog() { delete m_taskBarIcon; }

int MyDialog::getLoginMode() { return 0; }
void MyDialog::setDialogState(int) {}
void MyDialog::createLoginPwdPage() {}
void MyDialog::createDevAuthPage() {}
void MyDialog::createSSOPage() {}
void MyDialog::createIcon() {}
void MyDialog::setEmptyJournalIcon() {}
void MyDialog::showAbout() {}

void MyDialog::stopTimer() {
    if (m_timer) {
        m_timer->Stop();
        delete m_timer;
        m_timer = nullptr;
    }
}

void MyDialog::onLoginPwdOK(wxCommandEvent&) {}
void MyDialog::onDeviceAuthOK(wxCommandEvent&) {}
void MyDialog::onExit(wxCommandEvent&) { Hide(); }
void MyDialog::onCloseWindow(wxCloseEvent&) { Hide(); }
void MyDialog::onTimer(wxTimerEvent&) {}
void MyDialog::onURLTextChanged(wxCommandEvent&) {}
void MyDialog::OnShowProxy(wxHyperlinkEvent&) {}
void MyDialog::OnShowDevCode(wxHyperlinkEvent&) {}
void MyDialog::OnShowPassword(wxHyperlinkEvent&) {}
void MyDialog::OnShowSSO(wxHyperlinkEvent&) {}
void MyDialog::OnLanguageSelectedPwdPage(wxCommandEvent&) {}
void MyDialog::OnLanguageSelectedDevCodePage(wxCommandEvent&) {}
void MyDialog::OnLanguageSelectedDevSSOPage(wxCommandEvent&) {}
