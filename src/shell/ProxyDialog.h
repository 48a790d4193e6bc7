#pragma once

#include "common/ZVConnectorXmlParser.h"

#include <wx/dialog.h>

class ProxyDialog : public wxDialog {
public:
    explicit ProxyDialog(const wxString& title);
    ~ProxyDialog() override;
    /// Fills the fields from the settings record.
    void loadData(const RecordList& settings);
};
