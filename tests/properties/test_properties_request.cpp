// A properties request for a file on the mounted drive, through the login dialog's handler and
// the program's slot, opens the real window on the stand-in server's file and versions.

#include "properties/PropertiesDialog.h"
#include "properties/PropertiesWindows.h"

#include "drive/ZVFuse.h"
#include "engine/ZVUtil.h"
#include "shell/MyDialog.h"
#include "shell/ShellGlobals.h"
#include "shell/SubsystemWindows.h"
#include "shell/WxUiEventBridge.h"

#include "support/EngineTestEnv.h"
#include "support/SeamRecorder.h"
#include "support/ShellAppTestEnv.h"
#include "support/WxGuiTestEnv.h"

#include <wx/stattext.h>

#include <gtest/gtest.h>

using namespace Zarvex;

namespace {

// Drives one request through the whole chain: the event reaches the login dialog's handler, and
// the window comes from the slot that SetUp installs. TearDown empties that slot and resets the
// mounted flag, because both outlive a single test.
class PropertiesRequest : public zvtest::EngineTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(zvtest::startShellApp()) << "the GUI toolkit did not start: no X display in DISPLAY";
        EngineTest::SetUp();
        // A fatal failure inside the base SetUp only returns from that function, so without this
        // check the dialog would be built on a half-prepared environment.
        if (HasFatalFailure()) return;
        dialog_ = new MyDialog(nullptr, -1, "ZarvexDrive");
        SubsystemWindows windows;
        installPropertiesWindows(windows);
        installSubsystemWindows(windows);
        ZVFuse::instance().setIsMounted(true);
    }
    void TearDown() override {
        if (PropertiesDialog* shown = currentPropertiesDialog()) shown->Destroy();
        installSubsystemWindows({});
        ZVFuse::instance().setIsMounted(false);
        // The global is cleared only while it still points at this dialog, so it can't dangle once
        // Destroy has run.
        if (gs_dialog == dialog_) gs_dialog = nullptr;
        if (dialog_) dialog_->Destroy();
        // Destroy on a top-level window defers the deletion, so the queue is run here, before the
        // base class takes its environment down.
        zvtest::drainPendingEvents();
        EngineTest::TearDown();
    }

    zvtest::SeamRecorder seams;
    MyDialog* dialog_ = nullptr;
};

}  // namespace

TEST_F(PropertiesRequest, AFileOnTheMountedDriveOpensItsWindowWithDetailsAndVersions) {
    const std::string remote = ZVUtil::instance().x2Remote("/My Files/report.txt");
    ASSERT_FALSE(remote.empty());
    serverWrite(remote, "the live words");
    // The live file counts as a version too, so this one added entry gives two rows: row 0 is the
    // live file and row 1 is the editor's.
    server().addVersion(remote, {"", "", "editor", "2021-03-04 10:20:30", "older words"});

    wxThreadEvent event(wxUiEventType(SHOW_ZVPROPERTIES_DIALOG));
    event.SetString("ZarvexDrive/My Files/report.txt");
    dialog_->OnShowProperties(event);

    PropertiesDialog* shown = currentPropertiesDialog();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->built());
    EXPECT_TRUE(shown->IsShown());
    auto* name = dynamic_cast<wxStaticText*>(shown->FindWindow(PropertiesDialog::ID_NAME_LABEL));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->GetLabel().utf8_string(), "report.txt");
    ASSERT_EQ(shown->versionRows().size(), 2u);
    EXPECT_EQ(shown->versionRows()[1]->GetLabel().utf8_string(), "editor created this version at 10:20:30 on 03 04 2021");
    EXPECT_TRUE(seams.boxes.empty()) << seams.boxTexts().front();
}
