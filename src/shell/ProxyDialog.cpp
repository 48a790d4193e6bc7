#include "shell/ProxyDialog.h"

ProxyDialog::ProxyDialog(const wxString& title) : wxDialog(nullptr, wxID_ANY, title) {}
ProxyDialog::~ProxyDialog() = default;
void ProxyDialog::loadData(const RecordList&) {}
