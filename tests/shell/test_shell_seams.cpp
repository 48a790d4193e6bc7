// The shell's seams under a recorder: every flow that would wait on a person runs straight
// through, pictures that are missing load quietly, and child processes start without a shell.

#include "platform/ProcessRunner.h"
#include "shell/ShellSeams.h"

#include "support/FileTestHelpers.h"
#include "support/SeamRecorder.h"
#include "support/WxGuiTestEnv.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/toplevel.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace Zarvex;

class SeamsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(zvtest::startGuiApp()) << "GUI toolkit did not start (no DISPLAY?)"; }
};

TEST_F(SeamsTest, MessageBoxesAndQuestionsAreRecordedAndAnsweredInOrder) {
    zvtest::SeamRecorder seams;
    seams.boxAnswers = {wxYES, wxNO};
    EXPECT_EQ(wxYES, Seams::messageBox("First?", "Caption", wxYES_NO));
    EXPECT_EQ(wxNO, Seams::messageBox("Second?", "Caption", wxYES_NO));
    EXPECT_EQ(wxOK, Seams::messageBox("Plain"));  // the default answer once the queue is empty
    ASSERT_EQ(3u, seams.boxes.size());
    EXPECT_EQ((std::vector<std::string>{"First?", "Second?", "Plain"}), seams.boxTexts());
    EXPECT_EQ(wxYES_NO, seams.boxes[0].style);
    EXPECT_EQ("Caption", seams.boxes[1].caption);

    seams.choiceAnswers = {1};
    EXPECT_EQ(1, Seams::chooseOne("Which?", "Pick", {"a", "b"}));
    EXPECT_EQ(-1, Seams::chooseOne("Again?", "Pick", {"a"}));
    ASSERT_EQ(2u, seams.choicesOffered.size());
    EXPECT_EQ(2u, seams.choicesOffered[0].size());

    seams.folderAnswers = {"/tmp/picked"};
    EXPECT_EQ("/tmp/picked", Seams::chooseFolder("Where?", "/"));
    EXPECT_EQ("", Seams::chooseFolder("Where again?", "/"));

    seams.clipboardOpens = false;
    EXPECT_FALSE(Seams::copyToClipboard("link"));
    Seams::notifyDesktop("Title", "Text");
    Seams::exitProgram(3);
    EXPECT_EQ(std::vector<wxString>{"link"}, seams.clipboard);
    ASSERT_EQ(1u, seams.notifications.size());
    EXPECT_EQ("Text", seams.notifications[0].second);
    EXPECT_EQ(std::vector<int>{3}, seams.exits);
}

TEST_F(SeamsTest, AModalRunNeverBlocksAndEndModalWorksWithoutAModalLoop) {
    zvtest::SeamRecorder seams;
    auto* dialog = new wxDialog(nullptr, wxID_ANY, "Question");
    auto* ok = new wxButton(dialog, wxID_OK, "OK");
    (void)ok;
    // The test plays the person: it ends the dialog from inside the run, as a button handler would.
    seams.onModal = [](wxDialog& d) {
        Seams::endModal(d, wxID_OK);
        return d.GetReturnCode();
    };
    EXPECT_EQ(wxID_OK, Seams::runModal(*dialog));
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_EQ(1u, seams.modalRuns.size());

    seams.onModal = nullptr;
    seams.modalAnswers = {wxID_YES};
    EXPECT_EQ(wxID_YES, Seams::runModal(*dialog));
    EXPECT_EQ(wxID_CANCEL, Seams::runModal(*dialog));
    dialog->Destroy();
    EXPECT_TRUE(zvtest::drainPendingEvents());
}

TEST_F(SeamsTest, MissingOrBrokenPicturesLoadQuietlyAsInvalid) {
    zvtest::TempDir dir;
    const std::string broken = dir.str() + "/broken.png";
    zvtest::writeWholeFile(broken, "not a png at all");
    const size_t windowsBefore = wxTopLevelWindows.size();
    EXPECT_FALSE(Seams::loadPicture(dir.str() + "/missing.png").IsOk());
    EXPECT_FALSE(Seams::loadPicture(broken).IsOk());
    EXPECT_FALSE(Seams::loadPngBytes("garbage", 7).IsOk());
    EXPECT_FALSE(Seams::loadPngBytes(nullptr, 0).IsOk());
    // The toolkit would open an error window at the next idle; none may appear.
    EXPECT_TRUE(zvtest::drainPendingEvents());
    wxTheApp->ProcessIdle();
    EXPECT_EQ(windowsBefore, wxTopLevelWindows.size());

    // A real PNG, written by the toolkit itself, loads from a file and from memory.
    wxImage image(4, 3);
    const std::string good = dir.str() + "/good.png";
    ASSERT_TRUE(image.SaveFile(good, wxBITMAP_TYPE_PNG));
    const wxBitmap picture = Seams::loadPicture(good);
    ASSERT_TRUE(picture.IsOk());
    EXPECT_EQ(4, picture.GetWidth());
    const std::string bytes = zvtest::readWholeFile(good);
    EXPECT_TRUE(Seams::loadPngBytes(bytes.data(), bytes.size()).IsOk());
}

TEST(ProcessRunner, RunsWithAnArgumentVectorAndNoShell) {
    EXPECT_EQ(0, Platform::runAndWait({"true"}));
    EXPECT_EQ(1, Platform::runAndWait({"false"}));
    EXPECT_EQ(-1, Platform::runAndWait({"zv-no-such-program-anywhere"}));
    EXPECT_EQ(-1, Platform::runAndWait({}));
    // Shell syntax in an argument stays one literal argument.
    zvtest::TempDir dir;
    const std::string marker = dir.str() + "/marker";
    EXPECT_EQ(0, Platform::runAndWait({"test", "-n", "x; touch " + marker}));
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ProcessRunner, TheDesktopOpenerGetsOneArgumentThatCannotReadAsAnOption) {
    zvtest::SeamRecorder seams;
    EXPECT_TRUE(Platform::openWithDesktop("/mnt/drive/My Files"));
    EXPECT_TRUE(Platform::openWithDesktop("-e"));
    EXPECT_FALSE(Platform::openWithDesktop(""));
    seams.launchSucceeds = false;
    EXPECT_FALSE(Platform::openWithDesktop("https://example.invalid/"));
    ASSERT_EQ(3u, seams.launched.size());
    EXPECT_EQ((std::vector<std::string>{"xdg-open", "/mnt/drive/My Files"}), seams.launched[0]);
    EXPECT_EQ((std::vector<std::string>{"xdg-open", "./-e"}), seams.launched[1]);
}

}  // namespace
