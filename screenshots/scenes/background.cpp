// The windows of the program running in the background: the menu-bar menu as it opens, the
// notification popup with a message, and the activity viewer with rows.

#include "../Scenes.h"

#include "drive/ZVFuse.h"
#include "shell/ActivityViewer.h"
#include "shell/MyDialog.h"
#include "shell/MyTaskBarIcon.h"
#include "shell/ShellGlobals.h"
#include "shell/WxNotificationDialog.h"

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <memory>

namespace {

/// One line per item, indented by submenu, with its mark and whether it can be chosen.
void describe(wxMenu& menu, int depth, wxString& out) {
    for (wxMenuItem* item : menu.GetMenuItems()) {
        const wxString indent(' ', depth * 4);
        if (item->IsSeparator()) {
            out += indent + "    ----------------\n";
            continue;
        }
        const wxString mark = item->IsCheckable() ? (item->IsChecked() ? "[x] " : "[ ] ") : "    ";
        wxString line = indent + mark + item->GetItemLabelText();
        if (item->IsSubMenu()) line += "  ▸";
        if (!item->IsEnabled()) line += "   (greyed)";
        out += line + "\n";
        if (item->IsSubMenu()) describe(*item->GetSubMenu(), depth + 1, out);
    }
}

const bool menu = zvshots::addScene("menu-bar-menu", [](zvshots::SceneContext&) -> wxWindow* {
    if (!gs_dialog || !gs_dialog->taskBarIcon()) return nullptr;
    MyTaskBarIcon* icon = gs_dialog->taskBarIcon();
    std::unique_ptr<wxMenu> opened(icon->CreatePopupMenu());
    opened->UpdateUI(icon);  // the states the toolkit gives the items before it shows them
    wxString text;
    describe(*opened, 0, text);
    static wxFrame* frame = nullptr;
    if (!frame) {
        frame = new wxFrame(nullptr, wxID_ANY, "Menu-bar menu (signed out)");
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        auto* label = new wxStaticText(frame, wxID_ANY, text);
        label->SetFont(wxFont(wxFontInfo(10).Family(wxFONTFAMILY_TELETYPE)));
        sizer->Add(label, 0, wxALL, 12);
        frame->SetSizerAndFit(sizer);
    }
    return frame;
});

const bool popup = zvshots::addScene("notification-popup", [](zvshots::SceneContext&) -> wxWindow* {
    if (!gs_notification) return nullptr;
    gs_notification->showMessage("", "Trouble connecting to network.\nApplication will attempt to re-connect in a few seconds!");
    return gs_notification;
});

const bool viewer = zvshots::addScene("activity-viewer-with-rows", [](zvshots::SceneContext&) -> wxWindow* {
    if (!gs_activityDialog) return nullptr;
    Zarvex::ZVFuse& drive = Zarvex::ZVFuse::instance();
    drive.insertActivityMessage("Mounting the drive", 0);
    drive.insertActivityMessage("Listing /My Files", 0);
    drive.insertActivityMessage("Uploaded /My Files/report #3.txt", 0);
    // The queue as the journal would show it mid-upload.
    gs_activityDialog->setSource(
        {[](std::vector<std::string>& out) {
             out = {"/My Files/photo.bin#Uploading (40% completed)", "/My Files/report #3.txt#UPLOAD",
                    "/My Files/old.txt to /My Files/new.txt#Renaming"};
         },
         [&drive](std::map<int, std::string>& out) { drive.getActivityMessages(out); }});
    gs_activityDialog->Show();
    gs_activityDialog->refresh();
    return gs_activityDialog;
});

}  // namespace
