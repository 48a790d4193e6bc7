#pragma once

// The notification popup: a small frame near the bottom right of the main display that shows the
// shell's own short messages (the network-retry ones) one after another, each for 16 ticks of
// 500 ms. The engine's notifications never come here: they become desktop notifications.

#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <mutex>
#include <string>
#include <vector>

/// The popup's tick counter: -1 while nothing is shown, otherwise the ticks since the message on
/// screen was shown (0 to 15). GUI thread only.
extern int gTimerTick;

class WxNotificationDialog : public wxFrame {
public:
    struct NotificationData {
        std::string title;    ///< UTF-8
        std::string message;  ///< UTF-8
    };
    /// At most this many messages wait; a newer one drops the oldest.
    static constexpr std::size_t MAX_WAITING = 6;
    /// A message stays this many ticks after the one that showed it.
    static constexpr int LAST_TICK = 15;

    /// The style argument is not used: the popup always floats, without a task-bar entry.
    WxNotificationDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                         const wxSize& size, long style);
    ~WxNotificationDialog() override;

    /// Queues a message; any thread. Never touches the window.
    void insertMessage(const std::string& title, const std::string& message);
    /// Puts a message on screen at once, without taking the focus; GUI thread.
    void showMessage(const std::string& title, const std::string& message);
    /// One 500 ms tick: hides the message whose time is up, shows the next waiting one.
    void onTick();

    void OnInit();
    void OnTimer(wxTimerEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    void OnExit(wxCommandEvent& event);

    /// For tests: the messages waiting, oldest first, and the texts on screen.
    std::vector<NotificationData> waitingForTests();
    wxString titleTextForTests() const { return m_title->GetLabelText(); }
    wxString messageTextForTests() const { return m_message->GetLabelText(); }
    wxTimer* timer() const { return m_timer; }

private:
    wxStaticText* m_title = nullptr;
    wxStaticText* m_message = nullptr;
    wxTimer* m_timer = nullptr;
    std::vector<NotificationData> m_queue;  // guarded by m_queueMutex
    std::mutex m_queueMutex;                // never held while the window changes

    wxDECLARE_EVENT_TABLE();
};
