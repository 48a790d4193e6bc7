#pragma once

// The controls of the metadata panes: one edit control per attribute type, each carrying its
// attribute record so the save finds the attributes of a pane by casting its children to
// MetadataAttributes; the set's pane, its Save button and its Remove link.

#include "search/MetadataModel.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/collpane.h>
#include <wx/editlbox.h>
#include <wx/calctrl.h>
#include <wx/generic/calctrlg.h>
#include <wx/hyperlink.h>
#include <wx/textctrl.h>

#include <string>

namespace Zarvex {

/// The attribute record an edit control was built for.
class MetadataAttributes {
public:
    attributeParams params;
};

class attributeTextCtrl : public wxTextCtrl, public MetadataAttributes {
public:
    using wxTextCtrl::wxTextCtrl;
};

class attributeEnumSel : public wxChoice, public MetadataAttributes {
public:
    using wxChoice::wxChoice;
};

class attributeEditableListBox : public wxEditableListBox, public MetadataAttributes {
public:
    using wxEditableListBox::wxEditableListBox;
};

class attributeCalendarCtrl : public wxGenericCalendarCtrl, public MetadataAttributes {
public:
    using wxGenericCalendarCtrl::wxGenericCalendarCtrl;
    int textId = 0;  ///< the read-only text field that shows the picked date
};

class attributeCheckbox : public wxCheckBox, public MetadataAttributes {
public:
    using wxCheckBox::wxCheckBox;
};

/// One attached set: the pane that holds its attribute controls, with the set's own keys.
class metadataSetCollapsiblePane : public wxCollapsiblePane {
public:
    metadataSetCollapsiblePane(wxWindow* parent, wxWindowID id, const wxString& label,
                               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                               long style = wxCP_DEFAULT_STYLE, const wxValidator& validator = wxDefaultValidator,
                               const wxString& name = wxCollapsiblePaneNameStr);
    std::string id, name, description, settype, read, write, attributesTotal;
};

class customButton : public wxButton {
public:
    using wxButton::wxButton;
    int paneId = 0;
};

class customHyperLinkCtrl : public wxHyperlinkCtrl {
public:
    customHyperLinkCtrl(int paneId, int placeholderId, wxWindow* parent, wxWindowID id, const wxString& label,
                        const wxString& url, const wxPoint& pos = wxDefaultPosition,
                        const wxSize& size = wxDefaultSize, long style = wxHL_DEFAULT_STYLE,
                        const wxString& name = wxHyperlinkCtrlNameStr);
    int paneId = 0;
    int placeholderId = 0;
};

}  // namespace Zarvex
