/*
 * Carries out the shell's dialogs, clipboard writes, notifications and exit, each through a slot
 * in one shared table: a filled slot is called in place of the toolkit, an empty one lets the
 * toolkit act. The ForTests setters fill the slots, and a replacement stays until it is set again
 * or resetAll runs. endModal and the picture loaders have no slot; the loaders turn a failure to
 * read into an invalid bitmap.
 */
#include "shell/ShellSeams.h"

#include <wx/choicdlg.h>
#include <wx/clipbrd.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/mstream.h>
#include <wx/msgdlg.h>
#include <wx/notifmsg.h>
#include <wx/window.h>

#include <cstdlib>

namespace Zarvex::Seams {

namespace {

// GUI thread only, like every caller; no lock is needed.
struct Overrides {
    std::function<int(const MessageBoxCall&)> messageBox;
    std::function<int(wxDialog&)> runModal;
    // Receives the message and the choices; the caption and the parent are not passed on.
    std::function<int(const wxString&, const std::vector<wxString>&)> chooseOne;
    std::function<wxString(const wxString&)> chooseFolder;
    std::function<bool(const wxString&)> clipboard;
    std::function<void(const wxString&, const wxString&)> notify;
    std::function<void(wxWindow&, wxMenu&)> popup;
    std::function<void(int)> exitWith;
};

Overrides& overrides() {
    static Overrides o;
    return o;
}

void ensurePngHandler() {
    // wxImage takes ownership of the handler. The lookup first keeps repeated picture loads from
    // registering another one each time.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
}

}  // namespace

int messageBox(const wxString& message, const wxString& caption, long style, wxWindow* parent) {
    // The call record holds its own copies of both texts, so a recorder may keep it; the parent is
    // only a pointer and may not outlive its window.
    if (overrides().messageBox) return overrides().messageBox(MessageBoxCall{message, caption, style, parent});
    return wxMessageBox(message, caption, style, parent);
}

int runModal(wxDialog& dialog) {
    if (overrides().runModal) return overrides().runModal(dialog);
    return dialog.ShowModal();
}

void endModal(wxDialog& dialog, int returnCode) {
    // EndModal is valid only inside a modal loop. When a replacement ran the dialog without one,
    // the code is stored so that GetReturnCode still answers it.
    if (dialog.IsModal()) {
        dialog.EndModal(returnCode);
        return;
    }
    dialog.SetReturnCode(returnCode);
    dialog.Hide();
}

int chooseOne(const wxString& message, const wxString& caption, const std::vector<wxString>& choices,
              wxWindow* parent) {
    if (overrides().chooseOne) return overrides().chooseOne(message, choices);
    wxArrayString list;
    for (const auto& c : choices) list.Add(c);
    return wxGetSingleChoiceIndex(message, caption, list, parent);
}

wxString chooseFolder(const wxString& message, const wxString& startFolder, wxWindow* parent) {
    if (overrides().chooseFolder) return overrides().chooseFolder(message);
    return wxDirSelector(message, startFolder, wxDD_DEFAULT_STYLE, wxDefaultPosition, parent);
}

bool copyToClipboard(const wxString& text) {
    if (overrides().clipboard) return overrides().clipboard(text);
    if (!wxTheClipboard->Open()) return false;
    // The clipboard takes ownership of the data object, so it is not deleted here.
    wxTheClipboard->SetData(new wxTextDataObject(text));
    wxTheClipboard->Close();
    return true;
}

void notifyDesktop(const wxString& title, const wxString& message) {
    if (overrides().notify) {
        overrides().notify(title, message);
        return;
    }
    // Destroying the local object does not hide the notification, so it may go out of scope at
    // once.
    wxNotificationMessage note(title, message);
    note.Show();
}

void popupMenu(wxWindow& window, wxMenu& menu) {
    if (overrides().popup) {
        overrides().popup(window, menu);
        return;
    }
    window.PopupMenu(&menu);
}

// With a replacement installed this returns, so a caller must not rely on the lines after it being
// unreachable. std::exit in turn does not destroy the local objects of the functions still
// running.
void exitProgram(int code) {
    if (overrides().exitWith) {
        overrides().exitWith(code);
        return;
    }
    std::exit(code);
}

wxBitmap loadPicture(const wxString& path) {
    ensurePngHandler();
    // Silences the toolkit's log until the function returns, which covers the load below.
    wxLogNull quiet;
    if (!wxFileExists(path)) return wxBitmap();
    wxImage image;
    if (!image.LoadFile(path) || !image.IsOk()) return wxBitmap();
    return wxBitmap(image);
}

wxBitmap loadPngBytes(const void* data, std::size_t size) {
    ensurePngHandler();
    wxLogNull quiet;
    if (!data || size == 0) return wxBitmap();
    // The stream reads the caller's buffer in place, so the data must stay valid until this
    // returns. The bitmap does not refer to it afterwards.
    wxMemoryInputStream in(data, size);
    wxImage image;
    if (!image.LoadFile(in, wxBITMAP_TYPE_PNG) || !image.IsOk()) return wxBitmap();
    return wxBitmap(image);
}

namespace ForTests {
void setMessageBox(std::function<int(const MessageBoxCall&)> answer) { overrides().messageBox = std::move(answer); }
void setRunModal(std::function<int(wxDialog&)> run) { overrides().runModal = std::move(run); }
void setChooseOne(std::function<int(const wxString&, const std::vector<wxString>&)> answer) {
    overrides().chooseOne = std::move(answer);
}
void setChooseFolder(std::function<wxString(const wxString&)> answer) { overrides().chooseFolder = std::move(answer); }
void setClipboard(std::function<bool(const wxString&)> copy) { overrides().clipboard = std::move(copy); }
void setNotifyDesktop(std::function<void(const wxString&, const wxString&)> notify) {
    overrides().notify = std::move(notify);
}
void setPopupMenu(std::function<void(wxWindow&, wxMenu&)> popup) { overrides().popup = std::move(popup); }
void setExitProgram(std::function<void(int)> exitWith) { overrides().exitWith = std::move(exitWith); }
// A fresh table has only empty slots, so a slot added to Overrides is reset here without further
// code.
void resetAll() { overrides() = Overrides{}; }
}  // namespace ForTests

}  // namespace Zarvex::Seams
