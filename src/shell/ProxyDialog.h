#pragma once

// The proxy settings: a working copy that the login buttons read and store with the account. The
// dialog itself stores nothing; the proxy link reloads it from the stored settings each time.
// Invariant: the four fields are enabled exactly while the box is ticked, and unticking empties them.

#include "common/ZVConnectorXmlParser.h"
#include "shell/LoginRules.h"

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

class ProxyDialog : public wxDialog {
public:
    explicit ProxyDialog(const wxString& title);
    ~ProxyDialog() override;
    /// Fills the box and the fields from the settings record (see proxyShownFor).
    void loadData(const RecordList& settings);
    /// The box and the four fields as typed.
    Zarvex::ProxyEntry entry() const;

    void onOK(wxCommandEvent& event);
    /// "Cancel": switches the proxy off (box unticked, fields emptied), then hides.
    void onExit(wxCommandEvent& event);
    /// The close box: hides and keeps what was typed.
    void onCloseWindow(wxCloseEvent& event);
    void onCheckboxClick(wxCommandEvent& event);

    // Read by the login handlers; owned by the dialog's window.
    wxCheckBox* enableProxyCheckBox = nullptr;
    wxTextCtrl* proxyServerTextCtrl = nullptr;
    wxTextCtrl* proxyPortTextCtrl = nullptr;
    wxTextCtrl* proxyUserTextCtrl = nullptr;
    wxTextCtrl* proxyPasswordTextCtrl = nullptr;

private:
    /// Unticks the box, empties and disables the four fields.
    void switchOff();
    void enableFields(bool on);

    wxDECLARE_EVENT_TABLE();
};

/// The proxy as the login handlers see it: the proxy dialog's entry, or off when there is none.
Zarvex::ProxyEntry currentProxyEntry();
