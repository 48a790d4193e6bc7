#include "shell/WxNotificationDialog.h"

WxNotificationDialog::WxNotificationDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                           const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style) {}
WxNotificationDialog::~WxNotificationDialog() = default;
void WxNotificationDialog::insertMessage(const std::string&, const std::string&) {}
