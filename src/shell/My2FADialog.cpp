#include "shell/My2FADialog.h"

My2FADialog::My2FADialog(const wxString& title) : wxDialog(nullptr, wxID_ANY, title) {}
My2FADialog::~My2FADialog() = default;
