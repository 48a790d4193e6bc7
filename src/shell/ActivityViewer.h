#pragma once

// The activity and upload-queue viewer.

#include <wx/dialog.h>

class ActivityViewer : public wxDialog {
public:
    ActivityViewer(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                   long style);
    ~ActivityViewer() override;
};
