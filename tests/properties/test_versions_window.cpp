// The versions window under Xvfb against the stand-in server: its rows, download, delete and
// make-live, each read back from the stand-in's history, and the press that opens it.

#include "properties/PropertiesDialog.h"
#include "properties/VersionsDialog.h"

#include "support/FileTestHelpers.h"
#include "support/PropertiesTestEnv.h"

#include <wx/scrolwin.h>
#include <wx/stattext.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Zarvex;
namespace fs = std::filesystem;

namespace {

class VersionsWindow : public zvtest::PropertiesFixture {
protected:
    void TearDown() override {
        if (window) window->Destroy();
        PropertiesFixture::TearDown();
    }
    // Display signs in, loads the versions and builds the rows without a modal run, so the test
    // keeps control and can press buttons itself.
    VersionsDialog& open(const std::string& path) {
        window = new VersionsDialog(nullptr);
        window->Display(path, settings());
        return *window;
    }
    /// The buttons of row i, in order.
    std::vector<versionInfoButton*> buttons(std::size_t i) {
        // The row is fetched with at(), so a missing row throws and fails the test instead of
        // reading past the end.
        std::vector<versionInfoButton*> out;
        for (wxWindow* w : window->rows().at(i)->GetChildren())
            if (auto* b = dynamic_cast<versionInfoButton*>(w)) out.push_back(b);
        return out;
    }
    // Texts come in the order they were added to the row. The tests rely on index 0 for the
    // version heading, 2 for the date and 3 for the creator.
    std::vector<std::string> texts(std::size_t i) {
        std::vector<std::string> out;
        for (wxWindow* w : window->rows().at(i)->GetChildren())
            if (auto* t = dynamic_cast<wxStaticText*>(w)) {
                std::string label = t->GetLabel().utf8_string();
                std::replace(label.begin(), label.end(), '\n', ' ');  // wrapped at 125 pixels
                out.push_back(label);
            }
        return out;
    }
    void click(versionInfoButton* button) {
        wxCommandEvent press(wxEVT_BUTTON, button->GetId());
        // A hand-made event names no source, so the button is set here. It is the button that
        // carries the file id and folder of its version.
        press.SetEventObject(button);
        window->ProcessWindowEvent(press);
    }
    static std::string readFile(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    std::string live() { return readFile(server().localPath("/user1/report.txt")); }

    VersionsDialog* window = nullptr;
};

}  // namespace

// The live file has nothing to delete or to make live, so its row has a single button.
TEST_F(VersionsWindow, OneVersionIsTheCurrentOneWithDownloadOnly) {
    open("/user1/report.txt");
    ASSERT_EQ(window->rows().size(), 1u);
    EXPECT_EQ(texts(0).at(0), "Current Version");
    EXPECT_EQ(texts(0).at(3), "Created by user1");
    ASSERT_EQ(buttons(0).size(), 1u);
    EXPECT_EQ(buttons(0)[0]->GetToolTipText(), "Click here to download version");
    EXPECT_EQ(buttons(0)[0]->fileId(), "live");
    EXPECT_EQ(buttons(0)[0]->folder(), "/user1");
    EXPECT_EQ(window->GetTitle(), "Previous Versions");
}

TEST_F(VersionsWindow, RowsAlternateTheirColoursAndLaterRowsOfferEveryAction) {
    server().addVersion("/user1/report.txt", {"", "", "", "2021-03-04 10:20:30", "one"});
    // Added last, so it is row 1. The version "one" has no creator and is row 2, where the creator
    // text is empty instead of "Created by ".
    server().addVersion("/user1/report.txt", {"", "", "editor", "", "two"});
    open("/user1/report.txt");
    ASSERT_EQ(window->rows().size(), 3u);
    EXPECT_EQ(window->rows()[0]->GetBackgroundColour(), wxColour(255, 255, 255));
    EXPECT_EQ(window->rows()[1]->GetBackgroundColour(), wxColour(240, 240, 240));
    EXPECT_EQ(window->rows()[2]->GetBackgroundColour(), wxColour(255, 255, 255));
    EXPECT_EQ(texts(1).at(3), "Created by editor");
    EXPECT_EQ(texts(2).at(3), "");
    EXPECT_EQ(texts(2).at(2), "2021-03-04 10:20:30");
    ASSERT_EQ(buttons(1).size(), 3u);
    EXPECT_EQ(buttons(1)[1]->GetToolTipText(), "Delete this version");
    EXPECT_EQ(buttons(1)[2]->GetToolTipText(), "Make this version live");
    // Ids run from 201: the first row uses 201 to 207, each later one nine.
    EXPECT_EQ(window->rows()[0]->GetId(), 201);
    EXPECT_EQ(window->rows()[1]->GetId(), 208);
    // The arithmetic: row 0 takes 201 to 207, so row 1 starts at 208 and ends at 216, its last
    // button. A third row would start at 217. Giving rows another control shifts these numbers.
    EXPECT_EQ(buttons(1)[2]->GetId(), 216);
}

TEST_F(VersionsWindow, DeleteSendsTheVersionWholeAndRebuildsFromTheServer) {
    const std::string keep = server().addVersion("/user1/report.txt", {"", "", "editor", "", "keep"});
    // The id contains the two characters that separate form fields. Sent unescaped, it would reach
    // the server as "a" plus a stray field, so the body below must hold %26 and %3D.
    const std::string gone = server().addVersion("/user1/report.txt", {"a&b=c", "", "editor", "", "gone"});
    open("/user1/report.txt");
    ASSERT_EQ(window->rows().size(), 3u);
    ASSERT_EQ(buttons(1)[0]->fileId(), gone);

    // Declining the question must stop the delete before anything is sent.
    seams.boxAnswers = {wxCANCEL};
    click(buttons(1)[1]);
    EXPECT_TRUE(server().requests("/core/deleteversion").empty());

    // Two boxes follow one press: the first answer agrees to the question, the second closes the
    // success message.
    seams.boxAnswers = {wxOK, wxOK};
    click(buttons(1)[1]);
    EXPECT_EQ(seams.boxTexts().back(), "Version was deleted successfully.");
    // The rebuild need not be finished when click returns, so events are pumped until the row
    // count drops from three to two.
    ASSERT_TRUE(zvtest::pumpEventsUntil([&] { return window->rows().size() == 2; }));
    const auto bodies = bodiesOf("/core/deleteversion");
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0], "filepath=%2Fuser1&filename=report.txt&fileid=a%26b%3Dc");
    ASSERT_EQ(server().versions("/user1/report.txt").size(), 1u);
    EXPECT_EQ(server().versions("/user1/report.txt")[0].fileid, keep);
    EXPECT_EQ(buttons(1)[0]->fileId(), keep);
    // One request came from opening the window and one from the rebuild. The cancelled press added
    // none, and the new rows come from the server, not from editing the old list.
    EXPECT_EQ(server().requests("/core/getversions").size(), 2u);
}

TEST_F(VersionsWindow, MakeLiveChangesTheLiveBytesAndTellsAfterTheRebuild) {
    server().addVersion("/user1/report.txt", {"", "", "editor", "", "older words"});
    open("/user1/report.txt");
    seams.boxAnswers = {wxCANCEL};
    click(buttons(1)[2]);
    EXPECT_TRUE(server().requests("/core/makeversionlive").empty());

    seams.boxAnswers = {wxOK, wxOK};
    click(buttons(1)[2]);
    ASSERT_TRUE(zvtest::pumpEventsUntil([&] { return window->rows().size() == 1; }));
    // The three boxes are the cancelled question, the accepted question and the success message.
    // The last may come after the rows are rebuilt, so it has its own wait.
    EXPECT_TRUE(zvtest::pumpEventsUntil([&] { return seams.boxes.size() == 3; }));
    EXPECT_EQ(seams.boxTexts().back(), "Version made live successfully.");
    EXPECT_EQ(live(), "older words");
    // The version that was made live leaves the history, so one row remains, and its creator is
    // now the editor.
    EXPECT_TRUE(server().versions("/user1/report.txt").empty());
    EXPECT_EQ(texts(0).at(3), "Created by editor");
}

TEST_F(VersionsWindow, ADownloadLandsInTheChosenFolderUnderItsLastNameOnly) {
    zvtest::TempDir target;
    // The chosen folder lies one level inside the temporary one, so a file written through "../x"
    // would land where the test can still look for it.
    const fs::path chosen = target.path() / "chosen";
    fs::create_directories(chosen);
    server().addVersion("/user1/report.txt", {"", "../x", "editor", "", "escaping"});
    server().addVersion("/user1/report.txt", {"", "a/b", "editor", "", "nested"});
    server().addVersion("/user1/report.txt", {"", "..", "editor", "", "dots"});
    open("/user1/report.txt");
    // The latest added comes right after the live file: row 1 is "..", row 2 is "a/b" and row 3 is
    // "../x".
    ASSERT_EQ(window->rows().size(), 4u);

    // Cancelled: nothing asked of the server.
    click(buttons(0)[0]);
    EXPECT_EQ(seams.folderQuestions.back(), "Choose Folder to Save to");
    EXPECT_TRUE(server().requests("/core/downloadversionedfile").empty());

    for (std::size_t row : {2u, 3u}) {
        seams.folderAnswers.push_back(wxString::FromUTF8(chosen.string()));
        click(buttons(row)[0]);
    }
    // The request keeps the server's name; the local file keeps only its last component.
    EXPECT_EQ(readFile(chosen / "b"), "nested");
    EXPECT_EQ(readFile(chosen / "x"), "escaping");
    EXPECT_FALSE(fs::exists(target.path() / "x"));
    // Exactly two entries, so no folder "a" was created for "a/b" and no partial file was left
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(chosen), fs::directory_iterator()), 2);

    // ".." is refused with a message; nothing is sent for it.
    const std::size_t sent = server().requests("/core/downloadversionedfile").size();
    seams.folderAnswers.push_back(wxString::FromUTF8(chosen.string()));
    click(buttons(1)[0]);
    EXPECT_EQ(server().requests("/core/downloadversionedfile").size(), sent);
    EXPECT_EQ(seams.boxes.back().caption, "Error");

    // An existing file is replaced only when the user agrees.
    seams.folderAnswers.push_back(wxString::FromUTF8(chosen.string()));
    seams.boxAnswers = {wxCANCEL};
    click(buttons(3)[0]);
    // The question about replacing comes before the download, so declining it sends nothing.
    EXPECT_EQ(server().requests("/core/downloadversionedfile").size(), sent);
    // The file is altered first, since otherwise an unchanged old copy would look the same as a
    // fresh download.
    std::ofstream(chosen / "x") << "changed";
    seams.folderAnswers.push_back(wxString::FromUTF8(chosen.string()));
    seams.boxAnswers = {wxOK};
    click(buttons(3)[0]);
    EXPECT_EQ(readFile(chosen / "x"), "escaping");
}

TEST_F(VersionsWindow, TheVersionsButtonRunsANewWindowThatGoesWhenItsRunEnds) {
    auto* properties = new PropertiesDialog("/user1/report.txt", settings(), "ZarvexDrive", {});
    properties->Display();
    std::vector<wxWeakRef<VersionsDialog>> seen;
    // The hook stands in for the modal loop: it gets the dialog while it would be running and
    // returns the result at once, so the test never blocks. The rows must already be there at that
    // point.
    seams.onModal = [&](wxDialog& d) {
        auto* versions = dynamic_cast<VersionsDialog*>(&d);
        EXPECT_NE(versions, nullptr);
        if (versions) {
            seen.push_back(versions);
            EXPECT_EQ(versions->rows().size(), 1u);
            EXPECT_EQ(versions->GetParent(), properties);
        }
        return wxID_CANCEL;
    };
    for (int press = 0; press < 2; ++press) {
        wxCommandEvent event(wxEVT_BUTTON, PropertiesDialog::ID_VERSIONS_BUTTON);
        properties->ProcessWindowEvent(event);
    }
    ASSERT_EQ(seen.size(), 2u);
    // Both references must empty while the properties window is still open. If the versions
    // windows lived until their parent went, each press would leave another one behind.
    EXPECT_TRUE(zvtest::pumpEventsUntil([&] { return !seen[0] && !seen[1]; }));
    // This window is a local, so TearDown knows nothing of it.
    properties->Destroy();
}

TEST_F(VersionsWindow, AFileUnderTheRootSendsAnEmptyFolderAndARefusalIsShown) {
    // The replies are scripted, so the listing has no date or creator. The first entry is taken as
    // the live one and the second, with id 7, gets the delete and make-live buttons.
    const std::vector<zvtest::Fields> listed = {{{"versionnumber", "2"}, {"filename", "top.txt"}, {"fileid", "live"}},
                                                {{"versionnumber", "1"}, {"filename", "top.txt"}, {"fileid", "7"}}};
    server().script("/core/getversions", {200, {}, zvtest::recordsXml("versions", "version", listed)});
    server().script("/core/deleteversion", {200, {}, zvtest::commandXml("0", "The version is held by a retention rule")});
    open("/top.txt");
    ASSERT_EQ(window->rows().size(), 2u);
    EXPECT_EQ(buttons(1)[1]->folder(), "");
    seams.boxAnswers = {wxOK};
    click(buttons(1)[1]);
    // The folder field is still sent, with an empty value, because "/top.txt" splits into an empty
    // folder and "top.txt".
    EXPECT_EQ(bodiesOf("/core/deleteversion"), std::vector<std::string>{"filepath=&filename=top.txt&fileid=7"});
    // The server's own reason is shown to the user word for word, not a general failure text.
    EXPECT_EQ(seams.boxTexts().back(), "The version is held by a retention rule");
    EXPECT_EQ(seams.boxes.back().caption, "Error");
    zvtest::drainPendingEvents();
    EXPECT_EQ(server().requests("/core/getversions").size(), 1u);  // a refusal rebuilds nothing
    EXPECT_TRUE(window->rows()[1]->IsShown());

    server().clearScript("/core/deleteversion");
    server().script("/core/makeversionlive", {200, {}, zvtest::commandXml("0", "Not allowed")});
    seams.boxAnswers = {wxOK};
    // The same buttons are used again, which works only because the refused delete left the rows
    // in place.
    click(buttons(1)[2]);
    EXPECT_EQ(seams.boxTexts().back(), "Not allowed");
    EXPECT_TRUE(window->rows()[0]->IsShown());
}
