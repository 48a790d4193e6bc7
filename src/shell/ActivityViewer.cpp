#include "shell/ActivityViewer.h"

#include "drive/ZVFuse.h"
#include "shell/MyApp.h"

#include <wx/sizer.h>

wxIMPLEMENT_DYNAMIC_CLASS(ActivityViewer, wxDialog);

wxBEGIN_EVENT_TABLE(ActivityViewer, wxDialog)
    EVT_TIMER(wxID_ANY, ActivityViewer::onTimer)
    EVT_CLOSE(ActivityViewer::onCloseWindow)
wxEND_EVENT_TABLE()

namespace {

ActivityViewer::Source driveSource() {
    // The application object's pass-throughs to the drive, reached without it so the viewer also
    // stands in a program whose application object is not ours.
    return {[](std::vector<std::string>& out) { Zarvex::ZVFuse::instance().getUploadQueue(out); },
            [](std::map<int, std::string>& out) { Zarvex::ZVFuse::instance().getActivityMessages(out); }};
}

}  // namespace

ActivityViewer::ActivityViewer(int, wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                               const wxSize& size, long style)
    : source_(driveSource()) {
    Create(parent, id, caption, pos, size, style);
}

ActivityViewer::~ActivityViewer() {
    if (timer_) {
        timer_->Stop();
        delete timer_;
    }
}

bool ActivityViewer::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                            const wxSize& size, long style) {
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, id, caption, pos, size, style);
    CreateControls();
    if (GetSizer()) {
        GetSizer()->Fit(this);
        GetSizer()->SetSizeHints(this);
    }
    Centre(wxBOTH);
    return true;
}

void ActivityViewer::CreateControls() {
    SetTitle(MyApp::getTranslation("Activity View"));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);

    activityList_ = new wxListCtrl(this, ID_ACTIVITY_LIST, wxDefaultPosition, wxSize(600, 300),
                                   wxLC_REPORT | wxLC_SINGLE_SEL);
    activityList_->InsertColumn(0, MyApp::getTranslation("Activity"), wxLIST_FORMAT_LEFT, wxLIST_AUTOSIZE);
    sizer->Add(activityList_, 2, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);

    uploadList_ = new wxListCtrl(this, ID_UPLOAD_LIST, wxDefaultPosition, wxSize(600, 100),
                                 wxLC_REPORT | wxLC_SINGLE_SEL);
    uploadList_->InsertColumn(0, MyApp::getTranslation("Pending file Operations"), wxLIST_FORMAT_LEFT, 500);
    uploadList_->InsertColumn(1, MyApp::getTranslation("OP Status"), wxLIST_FORMAT_LEFT, 100);
    sizer->Add(uploadList_, 1, wxEXPAND | wxALL, 10);

    loadItems();
    timer_ = new wxTimer(this, wxID_ANY);
    timer_->Start(1000);
}

bool ActivityViewer::splitLine(const std::string& line, std::string& first, std::string& second) {
    // At the last "#": the status and the message type never hold one, a file name may.
    const std::size_t hash = line.rfind('#');
    if (hash == std::string::npos) return false;
    first = line.substr(0, hash);
    second = line.substr(hash + 1);
    return true;
}

void ActivityViewer::refresh() {
    uploadQueue_.clear();
    if (!IsShown()) return;
    if (source_.uploadQueue) source_.uploadQueue(uploadQueue_);
    toInsert_.clear();
    std::map<int, std::string> fresh;
    if (source_.activityMessages) source_.activityMessages(fresh);
    for (const auto& [id, text] : fresh) {
        if (activityMessages_.find(id) == activityMessages_.end()) toInsert_.push_back(id);
        activityMessages_[id] = text;
    }
    loadItems();
}

void ActivityViewer::loadItems() {
    uploadList_->DeleteAllItems();
    if (uploadQueue_.empty()) {
        uploadList_->InsertItem(0, "No Pending Operations ... ");
    } else {
        for (const std::string& line : uploadQueue_) {
            std::string operation, status;
            if (!splitLine(line, operation, status)) continue;
            const long row = uploadList_->InsertItem(uploadList_->GetItemCount(), wxString::FromUTF8(operation));
            uploadList_->SetItem(row, 1, wxString::FromUTF8(status));
        }
    }

    if (activityMessages_.empty()) return;
    while (activityList_->GetItemCount() > MAX_ACTIVITY_ROWS) activityList_->DeleteItem(0);
    if (toInsert_.empty()) return;
    for (int id : toInsert_) {
        std::string shown, type;
        if (!splitLine(activityMessages_[id], shown, type)) continue;
        const int count = activityList_->GetItemCount();
        // Ids grow, so new messages land at the end.
        activityList_->InsertItem(id >= 0 && id < count ? id : count, wxString::FromUTF8(shown));
    }
    toInsert_.clear();
    if (activityList_->GetItemCount() > 0) activityList_->EnsureVisible(activityList_->GetItemCount() - 1);
    activityList_->SetColumnWidth(0, wxLIST_AUTOSIZE);
}

void ActivityViewer::onTimer(wxTimerEvent&) { refresh(); }

void ActivityViewer::onCloseWindow(wxCloseEvent&) {
    Hide();
    activityList_->DeleteAllItems();
    activityMessages_.clear();
}
