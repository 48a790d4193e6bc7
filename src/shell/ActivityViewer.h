#pragma once

// The activity viewer: the drive's recent activity messages and the pending file operations
// (uploads in progress, changes still in the journal). It refreshes once a second while visible
// and reads nothing while hidden; closing it only hides it.

#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/timer.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class ActivityViewer : public wxDialog {
public:
    /// Where the rows come from: the drive's upload queue and its activity messages by id.
    struct Source {
        std::function<void(std::vector<std::string>&)> uploadQueue;
        std::function<void(std::map<int, std::string>&)> activityMessages;
    };
    /// The activity list keeps at most this many rows before a refresh adds new ones.
    static constexpr int MAX_ACTIVITY_ROWS = 200;
    static constexpr int ID_UPLOAD_LIST = 20003;
    static constexpr int ID_ACTIVITY_LIST = 20004;

    /// For the class factory only: no window.
    ActivityViewer() = default;
    /// The first argument is not used; the window reads the drive through the application object.
    ActivityViewer(int unused, wxWindow* parent, wxWindowID id, const wxString& caption,
                   const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(600, 400),
                   long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
    /// The same without the unused first argument.
    ActivityViewer(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                   long style)
        : ActivityViewer(-1, parent, id, caption, pos, size, style) {}
    ~ActivityViewer() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);
    void CreateControls();
    void loadItems();
    void onTimer(wxTimerEvent& event);
    void onCloseWindow(wxCloseEvent& event);
    /// One refresh, as the timer does it.
    void refresh();

    /// Replaces where the rows come from (tests); the default reads the drive object.
    void setSource(Source source) { source_ = std::move(source); }
    /// A line as the two columns show it: split at its last "#"; false when it holds none.
    static bool splitLine(const std::string& line, std::string& first, std::string& second);

    wxListCtrl* uploadList() const { return uploadList_; }
    wxListCtrl* activityList() const { return activityList_; }
    wxTimer* timer() const { return timer_; }

private:
    Source source_;
    wxListCtrl* uploadList_ = nullptr;
    wxListCtrl* activityList_ = nullptr;
    wxTimer* timer_ = nullptr;
    std::vector<std::string> uploadQueue_;             // the lines of the last refresh
    std::map<int, std::string> activityMessages_;      // every message met since the last close
    std::vector<int> toInsert_;                        // ids new at the last refresh, ascending

    wxDECLARE_DYNAMIC_CLASS(ActivityViewer);
    wxDECLARE_EVENT_TABLE();
};
