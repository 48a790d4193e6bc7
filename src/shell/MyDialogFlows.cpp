#include "shell/ActivityViewer.h"
#include "shell/MyDialog.h"
#include "shell/ShellGlobals.h"

void bringLoginDialogToFront() {
    if (!gs_dialog) return;
    if (gs_dialog->IsIconized()) gs_dialog->Iconize(false);
    gs_dialog->SetFocus();
    gs_dialog->Raise();
    gs_dialog->SetWindowStyle(wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    if (gs_activityDialog) gs_activityDialog->SetWindowStyle(wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
    gs_dialog->SetWindowStyle(wxCAPTION | wxSTAY_ON_TOP | wxSYSTEM_MENU | wxCLOSE_BOX);
    gs_dialog->Show();
}
