/*
 * Shows queued messages one at a time in a small frame at the lower right of the screen.
 * insertMessage only adds to a queue guarded by a mutex; a timer running every 500 ms calls
 * onTick, which hides an expired message or takes the next one and shows it. gTimerTick links the
 * two: -1 means no message is being timed, and from 0 upwards it counts the ticks of the message
 * on show.
 */
#include "shell/WxNotificationDialog.h"

#include "shell/MyApp.h"
#include "shell/ShellGlobals.h"

#include <wx/display.h>
#include <wx/font.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <optional>

int gTimerTick = -1;

wxBEGIN_EVENT_TABLE(WxNotificationDialog, wxFrame)
    EVT_BUTTON(wxID_EXIT, WxNotificationDialog::OnExit)
    EVT_CLOSE(WxNotificationDialog::OnCloseWindow)
    EVT_TIMER(wxID_ANY, WxNotificationDialog::OnTimer)
wxEND_EVENT_TABLE()

WxNotificationDialog::WxNotificationDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                           const wxPoint& pos, const wxSize& size, long /*style*/)
    : wxFrame(parent, id, title, pos, size,
              wxCAPTION | wxSTAY_ON_TOP | wxCLOSE_BOX | wxRESIZE_BORDER | wxFRAME_TOOL_WINDOW | wxFRAME_NO_TASKBAR) {
    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(frameSizer);
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxSize(400, 70), wxTAB_TRAVERSAL);
    frameSizer->Add(panel, 0, wxEXPAND | wxALL, 0);

    auto* panelSizer = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(panelSizer);
    // Placeholder texts; showMessage replaces both labels before a queued message appears.
    m_title = new wxStaticText(panel, wxID_ANY, MyApp::getTranslation("Title"), wxDefaultPosition, wxDefaultSize,
                               wxST_ELLIPSIZE_MIDDLE);
    m_title->SetFont(wxFont(11, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false,
                            MyApp::getTranslation("Segoe UI")));
    panelSizer->Add(m_title, 0, wxEXPAND | wxALL, 5);
    m_message = new wxStaticText(panel, wxID_ANY, MyApp::getTranslation("Message"), wxDefaultPosition, wxDefaultSize,
                                 wxST_ELLIPSIZE_MIDDLE);
    m_message->SetFont(wxFont(9, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
                              MyApp::getTranslation("Segoe UI")));
    panelSizer->Add(m_message, 0, wxEXPAND | wxALL, 5);

    OnInit();
    frameSizer->Fit(this);

    // Bottom right of the main display, clear of the edge and of a dock or panel.
    Centre(wxBOTH);
    if (wxDisplay::GetCount() > 0) {
        const wxRect screen = wxDisplay(0u).GetGeometry();
        // With a client width of 400 on a 1920 by 1080 screen this gives x = 1920 - 400 - 20 =
        // 1500 and y = 1080 - 150 = 930.
        Move(screen.GetWidth() - GetClientSize().GetWidth() - 20, screen.GetHeight() - 150);
    }
}

WxNotificationDialog::~WxNotificationDialog() {
    // The timer sends its events to this frame, so it must stop before the frame is gone.
    if (m_timer) {
        m_timer->Stop();
        delete m_timer;
    }
}

void WxNotificationDialog::OnInit() {
    Layout();
    if (GetSizer()) GetSizer()->Fit(this);
    gTimerTick = -1;
    // The frame owns this timer through a plain pointer, so OnInit is to run once per frame: a
    // second call would lose the first timer while it still ticks.
    m_timer = new wxTimer(this, wxID_ANY);
    m_timer->Start(500);
}

void WxNotificationDialog::insertMessage(const std::string& title, const std::string& message) {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    // A full queue drops its oldest message, so the newest ones are kept.
    if (m_queue.size() >= MAX_WAITING) m_queue.erase(m_queue.begin());
    m_queue.push_back({title, message});
}

void WxNotificationDialog::showMessage(const std::string& title, const std::string& message) {
    // Plain labels: an "&" in a message is shown, not taken as a mnemonic.
    m_title->SetLabelText(wxString::FromUTF8(title));
    m_message->SetLabelText(wxString::FromUTF8(message));
    // Leaves the keyboard focus where the user is typing; the plain Show is the fallback if the
    // frame is still hidden.
    ShowWithoutActivating();
    if (!IsShown()) Show();
    gTimerTick = 0;
}

// A message stays for LAST_TICK + 1 ticks after the one that showed it: the count climbs from 0 to
// LAST_TICK, and the following tick hides the frame. The next message then waits for another tick,
// which leaves a gap of about half a second.
void WxNotificationDialog::onTick() {
    if (IsShown()) {
        if (gTimerTick >= LAST_TICK) {
            Hide();
            gTimerTick = -1;
            return;
        }
        if (gTimerTick >= 0) {
            ++gTimerTick;
            return;
        }
    } else {
        // The user closed the frame early: the count is dropped and the next message may appear in
        // this same tick.
        gTimerTick = -1;
    }
    std::optional<NotificationData> next;
    {
        // The lock covers only the removal. Showing happens after its release, so window calls
        // never hold up a thread that is queueing.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (!m_queue.empty()) {
            next = m_queue.front();
            m_queue.erase(m_queue.begin());
        }
    }
    if (next) showMessage(next->title, next->message);
}

void WxNotificationDialog::OnTimer(wxTimerEvent&) { onTick(); }

void WxNotificationDialog::OnCloseWindow(wxCloseEvent&) {
    if (gAppExiting) Destroy();
    else Hide();
}

void WxNotificationDialog::OnExit(wxCommandEvent&) { Destroy(); }

std::vector<WxNotificationDialog::NotificationData> WxNotificationDialog::waitingForTests() {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    // The copy is made before the lock is released.
    return m_queue;
}
