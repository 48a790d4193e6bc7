#pragma once

// The shell's seams: every message box, question, modal run, folder or item choice, clipboard
// write, desktop notification, picture load and program exit of the desktop program goes through
// one of these. In the program each does what the toolkit does; tests replace them with recorders
// (tests/support/SeamRecorder.h) so that no flow ever waits on a window a person would have to
// close. GUI thread only, like the windows that call them.

#include <wx/bitmap.h>
#include <wx/string.h>

#include <functional>
#include <vector>

class wxDialog;
class wxMenu;
class wxWindow;

namespace Zarvex::Seams {

/// A message box or question: the toolkit's wxMessageBox arguments.
struct MessageBoxCall {
    wxString message;
    wxString caption;
    long style = 0;
    wxWindow* parent = nullptr;
};

/// Shows a message box (wxMessageBox) and answers its result (wxOK, wxYES, wxNO, wxCANCEL).
int messageBox(const wxString& message, const wxString& caption = wxEmptyString, long style = 0x4 /*wxOK*/,
               wxWindow* parent = nullptr);

/// Runs a dialog modally (ShowModal) and answers its return code.
int runModal(wxDialog& dialog);

/// Ends a dialog that runModal started: EndModal when it runs modally, otherwise (a test ran it
/// without a modal loop) sets the return code and hides it.
void endModal(wxDialog& dialog, int returnCode);

/// A choice of one of several texts (wxGetSingleChoiceIndex); the index, -1 when cancelled.
int chooseOne(const wxString& message, const wxString& caption, const std::vector<wxString>& choices,
              wxWindow* parent = nullptr);

/// A folder picked by the user (wxDirSelector); empty when cancelled.
wxString chooseFolder(const wxString& message, const wxString& startFolder, wxWindow* parent = nullptr);

/// Puts a text on the clipboard; false when the clipboard could not be opened.
bool copyToClipboard(const wxString& text);

/// A desktop notification (wxNotificationMessage).
void notifyDesktop(const wxString& title, const wxString& message);

/// Shows a context menu at the pointer (PopupMenu) and returns once it closed.
void popupMenu(wxWindow& window, wxMenu& menu);

/// Ends the program with the exit code (exit()).
void exitProgram(int code);

/// A picture file, quietly: an invalid bitmap when the file is missing or unreadable, so the
/// caller shows its text fallback (the toolkit would otherwise open an error window of its own).
wxBitmap loadPicture(const wxString& path);

/// A PNG held in memory, quietly as loadPicture.
wxBitmap loadPngBytes(const void* data, std::size_t size);

/// For tests: each setter replaces one seam; an empty function puts the toolkit's own back.
namespace ForTests {
void setMessageBox(std::function<int(const MessageBoxCall&)> answer);
void setRunModal(std::function<int(wxDialog&)> run);
void setChooseOne(std::function<int(const wxString& message, const std::vector<wxString>& choices)> answer);
void setChooseFolder(std::function<wxString(const wxString& message)> answer);
void setClipboard(std::function<bool(const wxString&)> copy);
void setNotifyDesktop(std::function<void(const wxString& title, const wxString& message)> notify);
void setPopupMenu(std::function<void(wxWindow&, wxMenu&)> popup);
void setExitProgram(std::function<void(int)> exitWith);
/// Puts every seam back to the toolkit's own.
void resetAll();
}  // namespace ForTests

}  // namespace Zarvex::Seams
