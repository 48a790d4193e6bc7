#pragma once

#include "common/ZVConnectorXmlParser.h"

#include <wx/dialog.h>

class DevSessionTimeoutDialog : public wxDialog {
public:
    explicit DevSessionTimeoutDialog(const wxString& title);
    ~DevSessionTimeoutDialog() override;
};
