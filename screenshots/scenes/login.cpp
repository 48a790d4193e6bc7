// The login window's three pages and the session and proxy dialogs, each empty, filled and with
// the box a refusal shows. A box is photographed as the toolkit's own message window, opened
// without a modal loop.

#include "../Scenes.h"

#include "common/ErrorInfo.h"
#include "shell/DevAuthDialog.h"
#include "shell/DevSessionTimeoutDialog.h"
#include "shell/My2FADialog.h"
#include "shell/MyApp.h"
#include "shell/MyDialog.h"
#include "shell/ProxyDialog.h"
#include "shell/ShellGlobals.h"
#include "shell/WxUiEventBridge.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// Registers the login, session and proxy scenes, which fall into two kinds. The first sets up one
// of the program's own global dialogs through fill, page or proxy and returns it; the second
// builds a stand-alone message window with box. The dialogs are shared between scenes and keep
// what was typed, so the run order matters: by name "empty" comes before "error" and "filled", and
// the empty pictures are therefore taken before any field of that page is filled here.
void fill(wxWindow& window, int id, const wxString& text) {
    // ChangeValue sets the text without sending a text event, so no change handler runs. An id
    // that is missing or isn't a text control is passed over silently.
    if (auto* field = wxDynamicCast(window.FindWindow(id), wxTextCtrl)) field->ChangeValue(text);
}

// All three login pages live in the one gs_dialog; 0 is the password page, 1 the device page and 2
// the single sign-on page.
wxWindow* page(int state) {
    gs_dialog->setDialogState(state);
    return gs_dialog;
}

/// A box as the shell shows it (icon, text, OK), built as a plain window: the toolkit's own box
/// exists only inside its modal run.
wxWindow* box(const wxString& text, const wxString& caption, bool warning) {
    auto* dialog = new wxDialog(nullptr, wxID_ANY, caption);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(dialog, wxID_ANY,
                                wxArtProvider::GetBitmap(warning ? wxART_WARNING : wxART_ERROR, wxART_MESSAGE_BOX)),
             0, wxALL, 10);
    auto* label = new wxStaticText(dialog, wxID_ANY, text);
    // Wrapped before the sizer is fitted, so the dialog takes its height from the broken lines and
    // a long message doesn't stretch it.
    label->Wrap(360);
    // Proportion 1 gives the text whatever width the icon leaves.
    row->Add(label, 1, wxALIGN_CENTER_VERTICAL | wxALL, 10);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(row, 0, wxEXPAND);
    column->Add(new wxButton(dialog, wxID_OK, "OK"), 0, wxALIGN_RIGHT | wxALL, 10);
    dialog->SetSizerAndFit(column);
    return dialog;
}

// Puts the whole dialog into a known state, whichever proxy scene ran before.
void proxy(bool on, const char* host, const char* port, const char* user, const char* password) {
    // Setting the box from code sends no click event, so the loop below enables or greys the
    // fields itself.
    gs_proxyDialog->enableProxyCheckBox->SetValue(on);
    // Only the first entry names std::pair; it fixes the list's type, and the others can then be
    // plain braces.
    for (auto [field, value] : {std::pair{gs_proxyDialog->proxyServerTextCtrl, host}, {gs_proxyDialog->proxyPortTextCtrl, port},
                                {gs_proxyDialog->proxyUserTextCtrl, user}, {gs_proxyDialog->proxyPasswordTextCtrl, password}}) {
        field->ChangeValue(value);
        field->Enable(on);
    }
}

// The array exists only so that its initialisers run the registrations; their order here doesn't
// matter, as the runner goes by name.
const bool scenes[] = {
    zvshots::addScene("login-password-empty", [](zvshots::SceneContext&) -> wxWindow* { return page(0); }),
    zvshots::addScene("login-password-filled",
                      [](zvshots::SceneContext& c) -> wxWindow* {
                          // The fields are filled before the page is chosen; both act on the same
                          // dialog, so the returned window has the text.
                          fill(*gs_dialog, ID_LOGIN_URL, c.serverUrl);
                          fill(*gs_dialog, ID_LOGIN_ACCOUNT, c.account);
                          fill(*gs_dialog, ID_LOGIN_PASSWORD, c.password);
                          return page(0);
                      }),
    zvshots::addScene("login-password-error",
                      [](zvshots::SceneContext&) -> wxWindow* {
                          // The text comes from the program's own error class, so the picture
                          // follows a change of its wording.
                          return box(Zarvex::InvalidPasswordErrorCode().getCode(), "Invalid Credentials",
                                     false);
                      }),
    zvshots::addScene("login-device-empty", [](zvshots::SceneContext&) -> wxWindow* { return page(1); }),
    zvshots::addScene("login-device-filled",
                      [](zvshots::SceneContext& c) -> wxWindow* {
                          // This page has its own URL and account fields, apart from those of the
                          // password page, so text filled there doesn't appear here.
                          fill(*gs_dialog, ID_DEVAUTH_URL, c.serverUrl);
                          fill(*gs_dialog, ID_DEVAUTH_ACCOUNT, c.account);
                          return page(1);
                      }),
    zvshots::addScene("login-device-error",
                      [](zvshots::SceneContext&) -> wxWindow* {
                          return box(Zarvex::InvalidAccountErrorCode().getCode(), "Invalid Credentials",
                                     false);
                      }),
    zvshots::addScene("login-sso-empty", [](zvshots::SceneContext&) -> wxWindow* { return page(2); }),
    zvshots::addScene("login-sso-filled",
                      [](zvshots::SceneContext& c) -> wxWindow* {
                          fill(*gs_dialog, ID_SSO_URL, c.serverUrl);
                          return page(2);
                      }),
    zvshots::addScene("login-sso-error",
                      [](zvshots::SceneContext&) -> wxWindow* {
                          return box(Zarvex::InvalidUrlErrorCode().getCode(), "Failed To Connect", false);
                      }),
    zvshots::addScene("session-2fa-empty", [](zvshots::SceneContext&) -> wxWindow* { return gs_2FAdialog; }),
    zvshots::addScene("session-2fa-filled",
                      [](zvshots::SceneContext&) -> wxWindow* {
                          // A sample code; it is only shown, as nothing here presses a button to
                          // send it.
                          fill(*gs_2FAdialog, ID_2FA_CODE, "424242");
                          return gs_2FAdialog;
                      }),
    zvshots::addScene("session-2fa-error",
                      [](zvshots::SceneContext& c) -> wxWindow* {
                          return box("Server Connection : Invalid verification code",
                                     wxString::FromUTF8(wxGetApp().productName() + " (" + c.serverUrl + ")"),
                                     false);
                      }),
    zvshots::addScene("session-device-code-empty",
                      [](zvshots::SceneContext&) -> wxWindow* {
                          // The event is built by hand and given to the handler directly, so the
                          // prompt is set before the scene returns, without waiting for the event
                          // queue.
                          wxThreadEvent ask(Zarvex::wxUiEventType(Zarvex::SHOW_DEV_AUTH_DIALOG));
                          ask.SetString("Approve this device in the web portal, then enter the code shown there");
                          gs_devAuthdialog->OnShowDialog(ask);
                          return gs_devAuthdialog;
                      }),
    zvshots::addScene("session-device-code-filled",
                      [](zvshots::SceneContext&) -> wxWindow* {
                          // Runs after the empty scene by name, on the same dialog; here only the
                          // code field is written.
                          fill(*gs_devAuthdialog, ID_DEVAUTH_CODE, "DEV-111111");
                          return gs_devAuthdialog;
                      }),
    zvshots::addScene("session-expired", [](zvshots::SceneContext&) -> wxWindow* { return gs_devAuthSessionTimeoutdialog; }),
    zvshots::addScene("proxy-empty",
                      [](zvshots::SceneContext&) -> wxWindow* {
                          // Clears all four fields and greys them, so nothing from the stored
                          // settings shows.
                          proxy(false, "", "", "", "");
                          return gs_proxyDialog;
                      }),
    zvshots::addScene("proxy-filled",
                      [](zvshots::SceneContext&) -> wxWindow* {
                          proxy(true, "proxy.example.net", "3128", "puser", "secret");
                          return gs_proxyDialog;
                      }),
    zvshots::addScene("proxy-error",
                      [](zvshots::SceneContext&) -> wxWindow* {
                          // The only box here with the warning icon; the others use the error
                          // icon.
                          return box(Zarvex::InvalidProxyInputErrorCode().getCode(), "Error", true);
                      }),
};

}  // namespace
