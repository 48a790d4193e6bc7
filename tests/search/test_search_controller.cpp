// The search controller against the stand-in over real HTTP: the paged and polling search, stops,
// stale pages of an earlier search, failures, and the search of the stand-in's own folder.

#include "search/SearchController.h"

#include "SearchTestSupport.h"
#include "search/SearchWindows.h"
#include "support/ConnectorTestSupport.h"
#include "support/SeamRecorder.h"

#include <wx/timer.h>

#include <memory>

using namespace std::chrono_literals;
using zvsearch::entry;
using zvsearch::page;

namespace {

// An upper limit only: the waits return as soon as their condition holds, so a passing test does
// not take this long.
constexpr auto LONG_WAIT = 60s;

class SearchControllerTest : public zvtest::TestServerFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(zvtest::startGuiApp());
        TestServerFixture::SetUp();
        controller = std::make_unique<Zarvex::SearchController>();
        // Stores what the controller reports on a double click. The lambda holds the fixture's
        // this, so the controller must be gone before the fixture is.
        controller->setResultEntryDoubleClickCallback([this](std::map<std::string, std::string> r) { opened.push_back(r); });
        fast();
    }
    // The order counts: the search is stopped first, then its queued events run while the window
    // still exists, then the window goes, then the controller, and the server last. The null
    // checks are for the test that drops the fixture's controller.
    void TearDown() override {
        if (controller) controller->shutdown();
        zvtest::drainPendingEvents();
        if (controller && controller->dialog()) controller->dialog()->Destroy();
        zvtest::drainPendingEvents();
        controller.reset();
        TestServerFixture::TearDown();
    }
    // The pause is the wait between two requests of a running search; the cap limits how long a
    // search may go on while the server reports INPROGRESS. The default cap of ten minutes lies
    // far beyond the waits used here.
    void fast(std::chrono::milliseconds pause = 10ms, std::chrono::milliseconds cap = std::chrono::minutes(10)) {
        controller->setTimingForTests({pause, cap});
    }
    Zarvex::SearchDialog& open(const std::string& path = "") {
        controller->initializeSearchWidget(zvconn::settingsList(zvconn::user1Settings(baseUrl())), "Zarvex", path, {});
        EXPECT_NE(controller->dialog(), nullptr);
        return *controller->dialog();
    }
    /// Presses the search button and waits until the search ended.
    void searchToEnd(Zarvex::SearchDialog& dialog) {
        zvsearch::press(dialog);
        ASSERT_TRUE(dialog.isRunning());
        // Both conditions are needed: the window can be back to idle while the controller still
        // has a request out, as after a close. The drain that follows runs any event still queued.
        ASSERT_TRUE(zvtest::pumpEventsUntil([&] { return !dialog.isRunning() && controller->idle(); }, LONG_WAIT));
        zvtest::drainPendingEvents();
    }
    // Gives one value per request in the order sent; a field that is absent or empty shows up as
    // "".
    std::vector<std::string> sent(const std::string& field) {
        std::vector<std::string> out;
        for (const auto& r : server().requests("/core/dosearch")) out.push_back(r.formValue(field));
        return out;
    }
    static std::vector<zvtest::Fields> entries(const std::string& prefix, int count) {
        std::vector<zvtest::Fields> out;
        // The number is part of the path, so entries with the same prefix and number count as the
        // same result on a later page.
        for (int i = 0; i < count; ++i) out.push_back(entry("/user1/" + prefix + std::to_string(i)));
        return out;
    }

    zvtest::SeamRecorder seams;
    std::unique_ptr<Zarvex::SearchController> controller;
    std::vector<std::map<std::string, std::string>> opened;
};

TEST_F(SearchControllerTest, PagesBelowTheTotalThenIdles) {
    auto& dialog = open();
    // Each page has new paths. A page of known results would end the search early and hide the
    // rule about the total.
    server().scriptSequence("/core/dosearch", {page(entries("a", 3), "COMPLETED", "120"),
                                               page(entries("b", 3), "COMPLETED", "120"),
                                               page(entries("c", 3), "COMPLETED", "120"),
                                               page(entries("d", 3), "COMPLETED", "120")});
    searchToEnd(dialog);
    // The start moves by 49 although 50 are asked for, so neighbouring pages share one entry. With
    // a total of 120, the search goes on after 98 and ends after 147, the first start beyond the
    // total.
    EXPECT_EQ(sent("start"), (std::vector<std::string>{"0", "49", "98", "147"}));
    EXPECT_EQ(sent("size"), (std::vector<std::string>(4, "50")));
    EXPECT_EQ(zvsearch::rowCount(dialog), 12);
}

TEST_F(SearchControllerTest, RepeatsTheStartWhileTheServerIsSearchingAndRefreshesOnce) {
    auto& dialog = open();
    zvsearch::find<wxCheckBox>(dialog, Zarvex::SearchDialog::ID_REFRESH)->SetValue(true);
    // While the server is searching, each reply holds everything found so far, so the pages grow
    // from one entry to three and repeat the earlier ones.
    server().scriptSequence("/core/dosearch", {page(entries("a", 1), "INPROGRESS", "0"),
                                               page(entries("a", 2), "INPROGRESS", "0"),
                                               page(entries("a", 3), "COMPLETED", "0")});
    searchToEnd(dialog);
    EXPECT_EQ(sent("start"), (std::vector<std::string>{"0", "0", "0"}));
    // Only the first request asks for a refresh; the polls that follow belong to the same search
    // and leave the field empty.
    EXPECT_EQ(sent("refresh"), (std::vector<std::string>{"1", "", ""}));
    // The replies hold 1 + 2 + 3 = 6 entries, but repeated paths are dropped and 3 rows remain.
    EXPECT_EQ(zvsearch::rowCount(dialog), 3);
    // The box is cleared again, so the next search does not ask for a refresh unless the user
    // ticks it anew.
    EXPECT_FALSE(zvsearch::find<wxCheckBox>(dialog, Zarvex::SearchDialog::ID_REFRESH)->GetValue());
}

TEST_F(SearchControllerTest, StopInThePauseSendsNothingMore) {
    auto& dialog = open();
    // Five minutes is longer than LONG_WAIT, so a stop that did not wake the pause would fail the
    // test by timeout.
    fast(std::chrono::minutes(5));  // the pause only ends by the stop
    server().script("/core/dosearch", page(entries("a", 1), "INPROGRESS", "0"));
    zvsearch::press(dialog);
    ASSERT_TRUE(server().waitForRequests("/core/dosearch", 1, 60000));
    // Once the row is shown, the reply has been handled and the search has only its pause ahead,
    // which is the moment this test wants to hit.
    ASSERT_TRUE(zvtest::pumpEventsUntil([&] { return zvsearch::rowCount(dialog) == 1; }, LONG_WAIT));
    zvsearch::press(dialog);  // running: this is the stop
    // Checked before any events are pumped: the button changes back at once and does not wait for
    // the search thread.
    EXPECT_EQ(zvsearch::find<wxButton>(dialog, Zarvex::SearchDialog::ID_SEARCH_BUTTON)->GetLabel(), "Search...");
    ASSERT_TRUE(zvtest::pumpEventsUntil([&] { return !dialog.isRunning(); }, LONG_WAIT));
    EXPECT_EQ(server().requests("/core/dosearch").size(), 1u);
}

TEST_F(SearchControllerTest, ANewSearchNeverWaitsOnTheOldAndDropsItsPagesAndNotice) {
    auto& dialog = open();
    fast(10ms);
    // Holds back the first search's reply for ten seconds, long enough to close the window and
    // start a second search meanwhile.
    server().addFault(zvtest::Fault::delay("/core/dosearch", 10000).onNth(1));
    // Replies are handed out by request order, so the old search gets "old" and the new one "new".
    // INPROGRESS keeps the new search alive after its page.
    server().scriptSequence("/core/dosearch", {page({entry("/user1/old")}, "COMPLETED", "1"),
                                               page({entry("/user1/new")}, "INPROGRESS", "0")});
    zvsearch::press(dialog);
    ASSERT_TRUE(server().waitForRequests("/core/dosearch", 1, 60000));
    // Closing returns the window to idle at once and stops the search; its request is still out.
    dialog.Close();
    EXPECT_FALSE(dialog.isRunning());
    fast(std::chrono::minutes(5));  // the second search stays running until stopped
    int ticks = 0;
    wxTimer timer;
    // The ticks are delivered by the GUI thread's event loop; if the second press blocked that
    // thread, none would arrive.
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++ticks; });
    timer.Start(20);
    zvsearch::press(dialog);
    EXPECT_TRUE(dialog.isRunning());
    // The GUI thread keeps running while the old request is out: the new search's page can only
    // come once the old search has ended.
    ASSERT_TRUE(zvtest::pumpEventsUntil([&] { return ticks >= 3; }, LONG_WAIT));
    // Three ticks of 20 ms pass long before the ten-second delay is over, so no page can be shown
    // yet.
    EXPECT_EQ(zvsearch::rowCount(dialog), 0);
    timer.Stop();
    // Takes up to the rest of the delay, because the new search sends its request only after the
    // old one has ended.
    ASSERT_TRUE(zvtest::pumpEventsUntil([&] { return zvsearch::rowCount(dialog) == 1; }, LONG_WAIT));
    zvtest::drainPendingEvents();
    // The old search's page arrived after the close and was thrown away, so its row is neither
    // kept nor mixed with the new one.
    EXPECT_EQ(zvsearch::column(dialog, 1), (std::vector<std::string>{"new"}));
    EXPECT_TRUE(dialog.isRunning());  // the old search's end notice did not idle this one
    zvsearch::press(dialog);
    ASSERT_TRUE(zvtest::pumpEventsUntil([&] { return !dialog.isRunning() && controller->idle(); }, LONG_WAIT));
    // One request for each search. The second was stopped in its long pause, before it could poll
    // again.
    EXPECT_EQ(server().requests("/core/dosearch").size(), 2u);
}

TEST_F(SearchControllerTest, AStopBeforeTheFirstRequestSendsNothing) {
    auto& dialog = open();
    // Five seconds keep the first search's request open while the next search is started and
    // stopped behind it.
    server().addFault(zvtest::Fault::delay("/core/dosearch", 5000).onNth(1));
    server().script("/core/dosearch", page({}, "COMPLETED", "0"));
    zvsearch::press(dialog);
    ASSERT_TRUE(server().waitForRequests("/core/dosearch", 1, 60000));
    dialog.Close();
    zvsearch::press(dialog);  // waits on its own thread for the first search's request
    zvsearch::press(dialog);  // and is stopped before it sent anything
    ASSERT_TRUE(zvtest::pumpEventsUntil([&] { return !dialog.isRunning() && controller->idle(); }, LONG_WAIT));
    // The single request is the first search's. The second checks for the stop after its wait,
    // before it sends.
    EXPECT_EQ(server().requests("/core/dosearch").size(), 1u);
}

TEST_F(SearchControllerTest, AFailingRequestEndsTheSearchWithThePagesShown) {
    auto& dialog = open();
    // The total of 120 makes the search ask for a third page, and that one fails with status 500
    // and a body that cannot be read.
    server().scriptSequence("/core/dosearch", {page(entries("a", 2), "COMPLETED", "120"),
                                               page(entries("b", 2), "COMPLETED", "120"),
                                               {500, {}, "not xml at all"}});
    searchToEnd(dialog);
    // The failed page is not tried again, and the four rows already shown stay.
    EXPECT_EQ(server().requests("/core/dosearch").size(), 3u);
    EXPECT_EQ(zvsearch::rowCount(dialog), 4);
}

TEST_F(SearchControllerTest, EndlessInProgressEndsAtTheCapAndStalledPagingEnds) {
    auto& dialog = open();
    // A cap of 300 ms with pauses of 10 ms ends the endless INPROGRESS soon. How many requests fit
    // in depends on the machine, so only a lower bound is checked.
    fast(10ms, 300ms);
    server().script("/core/dosearch", page(entries("a", 1), "INPROGRESS", "0"));
    searchToEnd(dialog);
    EXPECT_GE(server().requests("/core/dosearch").size(), 2u);
    EXPECT_NE(dialog.detailsText().find(Zarvex::SearchDialog::unfinishedText()), std::string::npos);

    // A total the pages never reach: a page with nothing new ends it.
    server().clearRequests();
    server().script("/core/dosearch", page(entries("a", 2), "COMPLETED", "500"));
    searchToEnd(dialog);
    // The second page, from 49, repeats the same two entries. Nothing is new, so the search stops
    // there, and as 2 is far from 500 it is marked as unfinished.
    EXPECT_EQ(sent("start"), (std::vector<std::string>{"0", "49"}));
    EXPECT_NE(dialog.detailsText().find(Zarvex::SearchDialog::unfinishedText()), std::string::npos);
    server().clearScript("/core/dosearch");

    // A total of 50 (or 99, 148...): the last page holds only the entry the pages overlap by, yet
    // every result is in; the search completed.
    for (int total : {50, 99}) {
        server().clearRequests();
        const std::vector<zvtest::Fields> all = entries("m", total);
        std::vector<zvtest::ScriptedReply> pages;
        // Cuts the pages as the search asks for them. For 50 results the starts are 0 and 49, and
        // the second page holds only entry 49, already on the first. For 99 they are 0, 49 and 98,
        // so three pages.
        for (int start = 0; start < total; start += 49)
            pages.push_back(page({all.begin() + start, all.begin() + std::min(start + 50, total)}, "COMPLETED",
                                 std::to_string(total)));
        server().scriptSequence("/core/dosearch", pages);
        searchToEnd(dialog);
        EXPECT_EQ(server().requests("/core/dosearch").size(), pages.size()) << total;
        EXPECT_EQ(zvsearch::rowCount(dialog), total);
        // An exact match, so the unfinished text must be absent: all results are in, although the
        // last page brought nothing new.
        EXPECT_EQ(dialog.detailsText(), "Total:" + std::to_string(total));
        server().clearScript("/core/dosearch");
    }
}

TEST_F(SearchControllerTest, WithoutASessionTheStartIsRefusedAndBrowseSaysSo) {
    RecordList settings = zvconn::settingsList(zvconn::user1Settings(baseUrl()));
    (*settings.front())[Zarvex::PASSWORD_KEY] = "wrong";
    controller->initializeSearchWidget(settings, "Zarvex", "", {});
    auto& dialog = *controller->dialog();
    // The window object exists after the failed sign-in but stays hidden, so the code below can
    // still press its button.
    EXPECT_FALSE(dialog.IsShown());
    ASSERT_FALSE(seams.boxes.empty());
    EXPECT_EQ(seams.boxTexts().back(), "Unable to communicate with the server to perform search!");
    zvsearch::press(dialog);
    EXPECT_FALSE(dialog.isRunning());
    // The press itself is refused with a different message, and the window does not enter the
    // running state.
    EXPECT_EQ(seams.boxTexts().back(), "Authentication failure, please restart the application and try again.");
    EXPECT_TRUE(server().requests("/core/dosearch").empty());

    // A second-factor account is told why; an open window stays as it is.
    auto account = zvtest::testServerAccount("user3", "pw3");
    account.twoFactorCode = "123456";
    server().addAccount(account);
    (*settings.front())[Zarvex::PROFILE_KEY] = "user3";
    (*settings.front())[Zarvex::PASSWORD_KEY] = "pw3";
    // Opened by hand, as the failed first call left it hidden. The second failed call must neither
    // hide nor replace it.
    dialog.Show(true);
    controller->initializeSearchWidget(settings, "Zarvex", "", {});
    EXPECT_EQ(seams.boxTexts().back(), "2FA required. Please restart app and relogin.");
    EXPECT_TRUE(dialog.IsShown());
    EXPECT_EQ(controller->dialog(), &dialog);
}

TEST_F(SearchControllerTest, WithoutAnySessionBrowseSaysSoAndOpensNothing) {
    // Single sign-on without a saved cookie: no connector at all.
    RecordList settings = zvconn::settingsList(zvconn::user1Settings(baseUrl()));
    (*settings.front())[Zarvex::LOGINMODE_KEY] = "2";
    controller->initializeSearchWidget(settings, "Zarvex", "", {});
    // Differs from the wrong password case: here there is no connector object at all, so Browse
    // must cope with a null one.
    ASSERT_EQ(controller->connector(), nullptr);
    auto& dialog = *controller->dialog();
    // Drops the box raised when the window was opened, so the exact comparison below sees only the
    // one from Browse.
    seams.boxes.clear();
    wxCommandEvent browse(wxEVT_BUTTON, Zarvex::SearchDialog::ID_BROWSE);
    dialog.OnBrowseButtonClick(browse);
    EXPECT_TRUE(seams.modalRuns.empty());
    EXPECT_EQ(seams.boxTexts(), (std::vector<std::string>{"Unable to communicate with the server to perform search!"}));
    zvsearch::press(dialog);
    EXPECT_FALSE(dialog.isRunning());
}

TEST_F(SearchControllerTest, OpensThroughTheSlotsAndFindsTheStandInsFilesPastFiftyResults) {
    // The fixture's controller makes way for the one that installSearchWindows sets up. TearDown
    // then finds a null pointer and skips its steps, so this test has to shut down and destroy the
    // window itself.
    controller.reset();
    Zarvex::SubsystemWindows windows;
    Zarvex::installSearchWindows(windows);
    windows.createSearchController([this](std::map<std::string, std::string> r) { opened.push_back(r); });
    Zarvex::SearchController* installed = Zarvex::searchController();
    ASSERT_NE(installed, nullptr);
    installed->setTimingForTests({10ms, std::chrono::minutes(10)});
    for (int i = 0; i < 60; ++i) zvtest::testServerWriteFile(server(), "/user1/reports/report" + std::to_string(i) + ".txt", "x");
    zvtest::testServerWriteFile(server(), "/user1/other.txt", "x");
    ASSERT_TRUE(windows.showSearch(zvconn::settingsList(zvconn::user1Settings(baseUrl())), "Zarvex", "/", {}));
    auto& dialog = *installed->dialog();
    EXPECT_TRUE(dialog.IsShown());
    EXPECT_EQ(dialog.getSearchChloc(), "/");  // a new window keeps even a one-character path
    // In capitals while the files are named "report...", so the match must ignore case.
    zvsearch::find<wxTextCtrl>(dialog, Zarvex::SearchDialog::ID_SEARCH_TEXT)->SetValue("REPORT");
    zvsearch::selectRadio(dialog, Zarvex::SearchDialog::ID_COUNT, 0);  // all results
    zvsearch::find<wxTextCtrl>(dialog, Zarvex::SearchDialog::ID_LOCATION)->SetValue("/user1/reports");
    zvsearch::press(dialog);
    ASSERT_TRUE(zvtest::pumpEventsUntil([&] { return !dialog.isRunning() && installed->idle(); }, LONG_WAIT));
    zvtest::drainPendingEvents();
    // Sixty rows, with the entry shared by the two pages shown once and other.txt left out.
    EXPECT_EQ(zvsearch::rowCount(dialog), 60);
    EXPECT_EQ(dialog.detailsText(), "Total:60");
    // The event is built by hand with row 0, as a double click in the list would send it.
    wxListEvent activate(wxEVT_LIST_ITEM_ACTIVATED);
    activate.SetIndex(0);
    dialog.OnListDoubleClick(activate);
    ASSERT_EQ(opened.size(), 1u);
    // The record handed to the callback names the folder with a slash at its end.
    EXPECT_EQ(opened[0]["dirpath"], "/user1/reports/");
    // Shown again for the top folder: the same window, the location emptied.
    ASSERT_TRUE(windows.showSearch(zvconn::settingsList(zvconn::user1Settings(baseUrl())), "Zarvex", "/", {}));
    EXPECT_EQ(installed->dialog(), &dialog);
    // The same "/" now gives an empty location; only the first opening, which creates the window,
    // keeps it.
    EXPECT_EQ(dialog.getSearchChloc(), "");
    EXPECT_EQ(zvsearch::rowCount(dialog), 60);  // the results stay
    // Stops the installed controller before the window goes. The Destroy() after it is completed
    // by the drain in TearDown.
    Zarvex::shutdownSearch();
    zvtest::drainPendingEvents();
    dialog.Destroy();
}

}  // namespace
