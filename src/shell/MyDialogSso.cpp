#include "shell/MyDialog.h"

void MyDialog::onSSOLogin(wxCommandEvent&) {}
void MyDialog::OnSSOLoginOK(wxThreadEvent&) {}
