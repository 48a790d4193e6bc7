#pragma once

// Shared pieces of the search window tests: pressing the window's controls as a user would,
// reading its list, and result pages as the server sends them.

#include "search/SearchDialog.h"
#include "support/WxGuiTestEnv.h"
#include "testserver/TestServer.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/radiobox.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

namespace zvsearch {

template <class T>
T* find(wxWindow& window, int id) {
    return dynamic_cast<T*>(window.FindWindow(id));
}

inline void press(Zarvex::SearchDialog& dialog) {
    wxCommandEvent event(wxEVT_BUTTON, Zarvex::SearchDialog::ID_SEARCH_BUTTON);
    dialog.OnSearchButtonClick(event);
}

inline void tick(Zarvex::SearchDialog& dialog, int id, bool on) {
    find<wxCheckBox>(dialog, id)->SetValue(on);
    wxCommandEvent event(wxEVT_CHECKBOX, id);
    event.SetInt(on ? 1 : 0);
    if (id == Zarvex::SearchDialog::ID_SIZE_FILTER) dialog.OnSizeFilter(event);
    if (id == Zarvex::SearchDialog::ID_DATE_FILTER) dialog.OnDateFilter(event);
}

inline void selectRadio(Zarvex::SearchDialog& dialog, int id, int item) {
    find<wxRadioBox>(dialog, id)->SetSelection(item);
    wxCommandEvent event(wxEVT_RADIOBOX, id);
    event.SetInt(item);
    if (id == Zarvex::SearchDialog::ID_SCOPE) dialog.OnRadioButtonScopeSelected(event);
}

/// The given column of every row, top first.
inline std::vector<std::string> column(Zarvex::SearchDialog& dialog, int col) {
    auto* list = find<wxListCtrl>(dialog, Zarvex::SearchDialog::ID_RESULTS);
    std::vector<std::string> out;
    for (long row = 0; row < list->GetItemCount(); ++row) out.push_back(list->GetItemText(row, col).utf8_string());
    return out;
}

inline long rowCount(Zarvex::SearchDialog& dialog) {
    return find<wxListCtrl>(dialog, Zarvex::SearchDialog::ID_RESULTS)->GetItemCount();
}

/// A result entry of the server's reply.
inline zvtest::Fields entry(const std::string& path, const std::string& modified = "2021-01-01 00:00:00") {
    const std::string name = path.substr(path.rfind('/') + 1);
    return {{"path", path}, {"name", name}, {"dirpath", path.substr(0, path.rfind('/') + 1)},
            {"fullfilename", path}, {"type", "file"}, {"size", "1 B"}, {"modified", modified}};
}

/// A search reply: entries and the meta record.
inline zvtest::ScriptedReply page(const std::vector<zvtest::Fields>& entries, const std::string& status,
                                  const std::string& total) {
    return {200, {}, zvtest::recordsXml("entries", "entry", entries, {{{"status", status}, {"total", total}}})};
}

}  // namespace zvsearch
