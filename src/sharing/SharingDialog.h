#pragma once

// The creation every sharing window shares: command events stop at the window, the toolkit
// window is made, the controls are built, and the window takes its sizer's size and is centred.

#include <wx/dialog.h>
#include <wx/sizer.h>

namespace Zarvex::sharing {

template <class Dialog>
bool createDialog(Dialog& dialog, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                  const wxSize& size, long style) {
    dialog.SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    dialog.wxDialog::Create(parent, id, title, pos, size, style, "dialog");
    dialog.CreateControls();
    if (dialog.GetSizer()) dialog.GetSizer()->SetSizeHints(&dialog);
    dialog.Centre(wxBOTH);
    return true;
}

}  // namespace Zarvex::sharing
