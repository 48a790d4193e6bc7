#pragma once

#include "common/ZVConnectorXmlParser.h"

#include <wx/dialog.h>

class DevAuthDialog : public wxDialog {
public:
    explicit DevAuthDialog(const wxString& title);
    ~DevAuthDialog() override;
};
