#pragma once

// The notification popup (toasts).

#include <wx/dialog.h>

#include <string>

class WxNotificationDialog : public wxDialog {
public:
    WxNotificationDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                         const wxSize& size, long style);
    ~WxNotificationDialog() override;

    /// Queues a toast; at most six wait, a seventh drops the oldest.
    void insertMessage(const std::string& title, const std::string& message);
};
