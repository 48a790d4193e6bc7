#include "shell/DevSessionTimeoutDialog.h"

DevSessionTimeoutDialog::DevSessionTimeoutDialog(const wxString& title) : wxDialog(nullptr, wxID_ANY, title) {}
DevSessionTimeoutDialog::~DevSessionTimeoutDialog() = default;
