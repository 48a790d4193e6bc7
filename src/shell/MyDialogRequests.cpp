#include "shell/MyDialog.h"

void MyDialog::OnShowNotification(wxThreadEvent&) {}
void MyDialog::OnCopyToClipboard(wxThreadEvent&) {}
void MyDialog::OnShowDialog(wxThreadEvent&) {}
void MyDialog::OnUnMountDrive(wxThreadEvent&) {}
void MyDialog::OnShowQuickshareDialog(wxThreadEvent&) {}
void MyDialog::OnShowAdvancedSharingDialog(wxThreadEvent&) {}
void MyDialog::OnShowSearchDialog(wxThreadEvent&) {}
void MyDialog::OnShowProperties(wxThreadEvent&) {}
