#pragma once

#include "common/ZVConnectorXmlParser.h"

#include <wx/dialog.h>

class My2FADialog : public wxDialog {
public:
    explicit My2FADialog(const wxString& title);
    ~My2FADialog() override;
};
