#include "shell/DevAuthDialog.h"

DevAuthDialog::DevAuthDialog(const wxString& title) : wxDialog(nullptr, wxID_ANY, title) {}
DevAuthDialog::~DevAuthDialog() = default;
