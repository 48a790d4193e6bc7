// The activity viewer on a real GUI thread, fed by a stand-in source: how lines split into the
// two columns, the 200-row limit, no row twice, nothing read while hidden, and the close box.

#include "shell/ActivityViewer.h"

#include "support/ShellAppTestEnv.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Checks the line splitter with a table, then the whole window through a fixture. The fixture
// gives the viewer two callbacks that copy queue_ and messages_ and count the reads, so a test
// edits those members, calls refresh() and compares the rows in the lists. The timer is stopped,
// which leaves the test in control of when a refresh happens. Where rows are expected, Show() has
// to come before refresh().
struct SplitCase {
    std::string line;
    bool splits;
    std::string first, second;
};

TEST(ActivityViewerSplit, SplitsAtTheLastHash) {
    // Paths and messages may hold a '#' themselves, so only the last one separates: "/My Files/#1
    // report.txt#UPLOAD" keeps its first '#' in the path. Neither part is trimmed, which is why "
    // 0" starts with a space. An empty first part still counts as a split.
    const SplitCase cases[] = {
        {"/My Files/a.txt#Uploading (40% completed)", true, "/My Files/a.txt", "Uploading (40% completed)"},
        {"/My Files/a.txt#UPLOAD", true, "/My Files/a.txt", "UPLOAD"},
        {"/My Files/#1 report.txt#UPLOAD", true, "/My Files/#1 report.txt", "UPLOAD"},
        {"/My Files/old.txt to /My Files/new.txt#Renaming", true, "/My Files/old.txt to /My Files/new.txt", "Renaming"},
        {"2026-12-29 10:00:00 : Connected # 0", true, "2026-12-29 10:00:00 : Connected ", " 0"},
        {"2026-12-29 10:00:00 : Tag #7 done # 2", true, "2026-12-29 10:00:00 : Tag #7 done ", " 2"},
        {"#UPLOAD", true, "", "UPLOAD"},
        {"no hash at all", false, "", ""},
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        std::string first, second;
        EXPECT_EQ(ActivityViewer::splitLine(c.line, first, second), c.splits) << c.line;
        // Without a split the two outputs go unchecked; the empty strings in those rows are only
        // fillers.
        if (!c.splits) continue;
        EXPECT_EQ(first, c.first) << c.line;
        EXPECT_EQ(second, c.second) << c.line;
    }
}

class ActivityViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(zvtest::startShellApp()) << "the GUI toolkit did not start: no X display in DISPLAY";
        viewer_ = new ActivityViewer(-1, nullptr, 30001, "Upload Queue");
        viewer_->timer()->Stop();  // the test refreshes it itself
        // Both callbacks capture the fixture, so the viewer must be gone before the fixture is.
        // The counters tell a refresh that read nothing from one that read an empty source.
        viewer_->setSource({[this](std::vector<std::string>& out) {
                                ++queueReads_;
                                out = queue_;
                            },
                            [this](std::map<int, std::string>& out) {
                                ++messageReads_;
                                out = messages_;
                            }});
    }
    void TearDown() override {
        // viewer_ is still null when SetUp stopped at its first assertion.
        if (viewer_) viewer_->Destroy();
        // Destroy() only queues a top-level window; the idle pass deletes it while the members its
        // callbacks use still exist.
        if (wxTheApp) wxTheApp->ProcessIdle();
    }

    std::vector<std::vector<std::string>> uploadRows() const {
        std::vector<std::vector<std::string>> rows;
        wxListCtrl* list = viewer_->uploadList();
        for (long i = 0; i < list->GetItemCount(); ++i)
            rows.push_back({list->GetItemText(i, 0).utf8_string(), list->GetItemText(i, 1).utf8_string()});
        return rows;
    }
    std::vector<std::string> activityRows() const {
        std::vector<std::string> rows;
        wxListCtrl* list = viewer_->activityList();
        for (long i = 0; i < list->GetItemCount(); ++i) rows.push_back(list->GetItemText(i, 0).utf8_string());
        return rows;
    }
    // A source line and the row it must become: message(7) is "10:00:7 : message 7 # 0", and
    // cutting at the '#' leaves shown(7), "10:00:7 : message 7 ", with its trailing space.
    static std::string message(int n) { return "10:00:" + std::to_string(n) + " : message " + std::to_string(n) + " # 0"; }
    static std::string shown(int n) { return "10:00:" + std::to_string(n) + " : message " + std::to_string(n) + " "; }

    ActivityViewer* viewer_ = nullptr;
    std::vector<std::string> queue_;
    std::map<int, std::string> messages_;
    int queueReads_ = 0;
    int messageReads_ = 0;
};

TEST_F(ActivityViewerTest, IsBuiltAsTheViewerWithTwoLists) {
    EXPECT_EQ(viewer_->GetTitle(), "Activity View");
    EXPECT_FALSE(viewer_->IsShown());
    EXPECT_EQ(viewer_->activityList()->GetId(), ActivityViewer::ID_ACTIVITY_LIST);
    EXPECT_EQ(viewer_->uploadList()->GetId(), ActivityViewer::ID_UPLOAD_LIST);
    EXPECT_EQ(viewer_->uploadList()->GetColumnCount(), 2);
    // The placeholder row is there from construction, before any refresh.
    EXPECT_EQ(uploadRows(), (std::vector<std::vector<std::string>>{{"No Pending Operations ... ", ""}}));
    EXPECT_TRUE(viewer_->timer()->GetInterval() == 1000);
}

TEST_F(ActivityViewerTest, AHiddenViewerReadsNothing) {
    queue_ = {"/My Files/a.txt#UPLOAD"};
    messages_ = {{1, message(1)}};
    viewer_->refresh();
    viewer_->refresh();
    EXPECT_EQ(queueReads_, 0);
    EXPECT_EQ(messageReads_, 0);
    EXPECT_TRUE(activityRows().empty());
}

TEST_F(ActivityViewerTest, QueueLinesFillTheTwoColumnsAndAnEmptyQueueSaysSo) {
    viewer_->Show();
    // Four lines give three rows, because the line without a '#' is dropped.
    queue_ = {"/My Files/a.txt#Uploading (40% completed)", "no status here", "/My Files/#2.txt#UPLOAD",
              "/My Files/b.txt#Deleting"};
    viewer_->refresh();
    EXPECT_EQ(uploadRows(), (std::vector<std::vector<std::string>>{{"/My Files/a.txt", "Uploading (40% completed)"},
                                                                   {"/My Files/#2.txt", "UPLOAD"},
                                                                   {"/My Files/b.txt", "Deleting"}}));
    // The upload list is rebuilt by each refresh, so emptying the queue removes the old rows; the
    // activity list only grows.
    queue_.clear();
    viewer_->refresh();
    EXPECT_EQ(uploadRows(), (std::vector<std::vector<std::string>>{{"No Pending Operations ... ", ""}}));
}

TEST_F(ActivityViewerTest, MessagesAreAddedOnceAndKeepTheirFirstText) {
    viewer_->Show();
    messages_ = {{1, message(1)}, {2, message(2)}, {3, "no type here"}};
    viewer_->refresh();
    EXPECT_EQ(activityRows(), (std::vector<std::string>{shown(1), shown(2)}));
    viewer_->refresh();
    EXPECT_EQ(activityRows(), (std::vector<std::string>{shown(1), shown(2)})) << "no row twice";
    // Rows go by message id: 2 is already listed, so its new text is ignored, while the new id 4
    // is appended.
    messages_[2] = "10:00:2 : changed # 0";
    messages_[4] = message(4);
    viewer_->refresh();
    EXPECT_EQ(activityRows(), (std::vector<std::string>{shown(1), shown(2), shown(4)}));
}

TEST_F(ActivityViewerTest, TheListIsTrimmedToTheNewestTwoHundredBeforeNewRows) {
    viewer_->Show();
    for (int id = 1; id <= 205; ++id) messages_[id] = message(id);
    viewer_->refresh();
    ASSERT_EQ(activityRows().size(), 205u) << "rows of one refresh all land";
    // Trimming comes before adding. The first refresh found an empty list and let 205 rows in;
    // this one drops 1 to 5 to get down to 200, then adds 206, which leaves 201 rows from 6 to
    // 206.
    messages_[206] = message(206);
    viewer_->refresh();
    const auto rows = activityRows();
    ASSERT_EQ(rows.size(), 201u);
    EXPECT_EQ(rows.front(), shown(6));
    EXPECT_EQ(rows.back(), shown(206));
    // The first visible index plus the rows per page reaches 201 only when the last row, index
    // 200, is in view.
    EXPECT_EQ(viewer_->activityList()->GetTopItem() + viewer_->activityList()->GetCountPerPage() >= 201, true)
        << "scrolled to the last row";
}

TEST_F(ActivityViewerTest, ClosingHidesAndForgetsAndReopeningRefillsEverything) {
    viewer_->Show();
    messages_ = {{1, message(1)}, {2, message(2)}};
    viewer_->refresh();
    ASSERT_EQ(activityRows().size(), 2u);
    viewer_->Close();
    EXPECT_FALSE(viewer_->IsShown());
    EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(viewer_)) << "closing only hides the viewer";
    EXPECT_TRUE(activityRows().empty());
    viewer_->Show();
    // messages_ has not changed, so the rows return only if closing also forgot which ids had been
    // listed.
    viewer_->refresh();
    EXPECT_EQ(activityRows(), (std::vector<std::string>{shown(1), shown(2)}));
}

}  // namespace
