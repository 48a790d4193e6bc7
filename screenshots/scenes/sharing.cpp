// The sharing windows: the quick share (a new link, a refusal), the advanced share window for a
// folder and a file share with its two member pages, the link editor, the share-link mail, both
// permission editors, the user picker with completions and the invitation. They run on a
// controller of their own, signed in to the runner's zvtestserver, on a folder and a file they make.

#include "../Scenes.h"

#include "common/ZVConnectorDefs.h"
#include "sharing/DialogAddUser.h"
#include "sharing/DialogAdvancedShare.h"
#include "sharing/DialogQuickShare.h"
#include "sharing/EditURL.h"
#include "sharing/EmailShareLink.h"
#include "sharing/PermissionEditor.h"
#include "sharing/SharingController.h"
#include "sharing/UserInviteDialog.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using namespace Zarvex;

/// The scenes' own controller and the shares it made; built by the first sharing scene.
struct Sharing {
    // Kept because the quick share's Show takes the settings again each time.
    RecordList settings;
    // The windows hold a pointer to this controller, so it must stay at one address; the struct is
    // therefore made on the heap and never moved. It works on one current share at a time, which a
    // scene has to select before opening a window that reads it.
    SharingController controller;
    // Stay empty when the share could not be made. The new-link scene replaces fileShare with the
    // id of its own share.
    std::string folderShare, fileShare;
    // One window serves all the advanced scenes, so it has to outlive each of them: later scenes
    // show it again through this pointer.
    DialogAdvancedShare* advanced = nullptr;
    DialogQuickShare* quick = nullptr;
};

// The first call connects, makes the folder, the file and their shares, and then builds the two
// windows. Later calls return the same object and ignore their context, so all scenes have to run
// with the same server and account.
Sharing& sharing(zvshots::SceneContext& c) {
    static std::unique_ptr<Sharing> made;
    if (made) return *made;
    made = std::make_unique<Sharing>();
    auto record = std::make_shared<RecordMap>();
    (*record)[URL_KEY] = c.serverUrl;
    (*record)[PROFILE_KEY] = c.account;
    (*record)[PASSWORD_KEY] = c.password;
    made->settings = RecordList{record};
    Sharing& s = *made;
    s.controller.initializeConnection(s.settings, "ZarvexDrive", {});
    // Without a connector the folder, file and shares are skipped, but both windows are still
    // built.
    if (ZVConnectorPtr connector = s.controller.connector()) {
        const std::string home = "/" + c.account;
        connector->createRemoteFolder("Projects", home);
        // The local name matters: the scenes later look for "Quarterly report.txt" in the
        // account's home folder.
        const std::filesystem::path local = std::filesystem::temp_directory_path() / "Quarterly report.txt";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the upload reads it.
        std::ofstream(local) << "The figures of the quarter.\n";
        std::string error;
        connector->uploadFile(home, local.string(), error, "explorer", -1, "");
        std::filesystem::remove(local);
        std::string ignored;
        // The calls inside name no path and act on the share just made, so they must finish before
        // the next quickshare makes the file's share the current one.
        if (s.controller.quickshare(home + "/Projects", ignored)) {
            s.folderShare = s.controller.getShareId();
            s.controller.setSharePublic(false, ignored);
            s.controller.addUserToShare("user2@example.com", ignored);
            s.controller.addUserToShare("ann.lee@example.com", ignored);
        }
        if (s.controller.quickshare(home + "/Quarterly report.txt", ignored)) s.fileShare = s.controller.getShareId();
    }
    // The callback does nothing, as the scenes need no notice from the window.
    s.quick = new DialogQuickShare(&s.controller, [](int, const std::string&, int) {}, 12, nullptr, 10090, "Zarvex share");
    s.advanced = new DialogAdvancedShare(&s.controller, nullptr, 10000, "Advanced Sharing Dialog", wxPoint(400, 400),
                                         wxSize(400, 300),
                                         wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxTAB_TRAVERSAL);
    return s;
}

/// The advanced window on the folder share (with its members) or on the file share.
DialogAdvancedShare* advancedOn(zvshots::SceneContext& c, bool folder, int page = 0) {
    Sharing& s = sharing(c);
    // Makes the wanted share current before the window reads it, whichever share an earlier scene
    // left behind. For account "user1" the folder's path is "/user1/Projects".
    s.controller.getShareForPath("/" + c.account + (folder ? "/Projects" : "/Quarterly report.txt"));
    s.controller.setLocalPath("/" + c.account + (folder ? "/Projects" : "/Quarterly report.txt"));
    wxThreadEvent event;
    // This Show takes an event and the folder flag, unlike the usual wxWindow one; the event
    // carries no data.
    s.advanced->Show(event, folder);
    // The page is set on each call, also for 0, because the shared window would otherwise keep the
    // page of the scene before. The cast gives null if no notebook has this id, and the page is
    // then left alone.
    if (auto* book = wxDynamicCast(s.advanced->FindWindow(DialogAdvancedShare::ID_NOTEBOOK), wxNotebook))
        book->SetSelection(page);
    return s.advanced;
}

const bool quickNew = zvshots::addScene("sharing-quick-share-new-link", [](zvshots::SceneContext& c) -> wxWindow* {
    Sharing& s = sharing(c);
    const std::string path = "/" + c.account + "/Quarterly report.txt";
    // The file is shared already by the set-up: removing it lets the request make a new link.
    if (s.controller.getShareForPath(path) && s.controller.getShareId() != SHARE_NOT_FOUND) s.controller.removeShare();
    // If no link could be made there is nothing to photograph, so the scene gives no window.
    if (!s.quick->Show(path, s.settings, "ZarvexDrive", {})) return nullptr;
    s.fileShare = s.controller.getShareId();
    return s.quick;
});

const bool quickRefused = zvshots::addScene("sharing-quick-share-refused", [](zvshots::SceneContext& c) -> wxWindow* {
    Sharing& s = sharing(c);
    // The recorder may already hold boxes from earlier scenes. With 2 before and still 2 after,
    // nothing was refused and the scene gives up; with 3, the last one belongs to this request.
    const std::size_t before = c.seams.boxes.size();
    s.quick->Show("/" + c.account + "/No such file.txt", s.settings, "ZarvexDrive", {});
    if (c.seams.boxes.size() == before) return nullptr;
    const auto& box = c.seams.boxes.back();
    // The box went to the recorder; the same text in a window of its own, to be photographed.
    auto* shown = new wxDialog(nullptr, wxID_ANY, box.caption);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(shown, wxID_ANY, wxArtProvider::GetBitmap(wxART_ERROR, wxART_MESSAGE_BOX)), 0, wxALL, 10);
    row->Add(new wxStaticText(shown, wxID_ANY, box.message), 0, wxALIGN_CENTER_VERTICAL | wxALL, 10);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(row);
    column->Add(new wxButton(shown, wxID_OK, "OK"), 0, wxALIGN_RIGHT | wxALL, 10);
    shown->SetSizerAndFit(column);
    return shown;
});

const bool advancedFolder = zvshots::addScene("sharing-advanced-folder", [](zvshots::SceneContext& c) -> wxWindow* {
    return advancedOn(c, true);
});

// Page 1 is the group members, page 0 the users.
const bool advancedGroups = zvshots::addScene("sharing-advanced-folder-groups", [](zvshots::SceneContext& c) -> wxWindow* {
    return advancedOn(c, true, 1);
});

// The share is found by path, not by stored id, so this works before and after the new-link scene
// has replaced it.
const bool advancedFile = zvshots::addScene("sharing-advanced-file", [](zvshots::SceneContext& c) -> wxWindow* {
    return advancedOn(c, false);
});

const bool linkEditor = zvshots::addScene("sharing-link-editor", [](zvshots::SceneContext& c) -> wxWindow* {
    DialogAdvancedShare* parent = advancedOn(c, true);
    auto* editor = new EditURL(&sharing(c).controller, parent, 1, wxEmptyString);
    // Only fills in the field; the scene does not submit the new suffix.
    editor->suffixText()->SetValue("projects-2030");
    return editor;
});

const bool linkMail = zvshots::addScene("sharing-link-mail", [](zvshots::SceneContext& c) -> wxWindow* {
    Sharing& s = sharing(c);
    // Called for its effect: it makes the folder's share current, so that getShareURL below gives
    // the folder's link and not the file's. The window itself serves as the mail's parent.
    advancedOn(c, true);
    std::string name, email, error;
    s.controller.getUserNameAndUserEmail(name, email, error);
    auto* mail = new EmailShareLink(&s.controller, name, email, s.controller.getShareURL(), "", s.advanced, 1,
                                    "EmailShareLink");
    // Several recipients go into one field, separated by commas; these two are the users added to
    // the folder share in the set-up.
    mail->recipientsText()->SetValue("ann.lee@example.com,user2@example.com");
    mail->messageText()->SetValue("Here are the project files.");
    return mail;
});

const bool editUser = zvshots::addScene("sharing-edit-user", [](zvshots::SceneContext& c) -> wxWindow* {
    DialogAdvancedShare* parent = advancedOn(c, true);
    auto* editor = new DialogEditUser(&sharing(c).controller, parent, 10000, "Edit User Permissions");
    // The set-up added two users to the folder share, which gives the editor an entry to work on.
    editor->generateFieldsAndBindTo(0, true);
    return editor;
});

const bool editGroup = zvshots::addScene("sharing-edit-group", [](zvshots::SceneContext& c) -> wxWindow* {
    // Opens the group page first, so the window behind the editor agrees with it.
    DialogAdvancedShare* parent = advancedOn(c, true, 1);
    auto* editor = new DialogEditGroup(&sharing(c).controller, parent, 10000, "Edit Group Permissions");
    editor->generateFieldsAndBindTo(0, true);  // the runner's server has no groups: "Null", no boxes
    return editor;
});

const bool addUser = zvshots::addScene("sharing-user-picker", [](zvshots::SceneContext& c) -> wxWindow* {
    DialogAdvancedShare* parent = advancedOn(c, true);
    auto* picker = new DialogAddUser(&sharing(c).controller, parent, 10667, "Add User to Share");
    // SetValue on a text control sends wxEVT_TEXT, as typing does, where ChangeValue would not; a
    // handler that offers completions therefore runs.
    picker->searchText()->SetValue("us");
    return picker;
});

const bool invitation = zvshots::addScene("sharing-invitation", [](zvshots::SceneContext& c) -> wxWindow* {
    Sharing& s = sharing(c);
    // Selects the folder's share as the current one before the invitation is built on the
    // controller.
    advancedOn(c, true);
    return new UserInviteDialog(true, &s.controller, "ann.lee@example.com", c.account + "@example.com", "User One");
});

}  // namespace
