// The properties window of a file and of a folder, and the versions window of a file with three
// versions. The file gets its versions by being uploaded three times to the runner's zvtestserver.
// The Metadata page with a filled set needs sets defined on the server, which only the stand-in's
// control API can do: that scene runs a stand-in of its own for as long as the window is filled.

#include "../Scenes.h"

#include "common/ZVConnectorDefs.h"
#include "connector/ZVConnector.h"
#include "properties/PropertiesDialog.h"
#include "properties/MetadataControls.h"
#include "properties/VersionsDialog.h"
#include "testserver/TestServer.h"

#include <wx/notebook.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace Zarvex;

// Opens the properties and versions windows on real server data. The file, folder and versions
// scenes share the runner's server, whose files preparedFile uploads on first use, so each also
// works when it is run alone. The metadata scene starts its own server, fills the window from it
// and stops it before returning. Each scene returns a window that the runner still shows and
// photographs, so a window is kept in a static pointer and destroyed only when its successor is
// made.
RecordList sceneSettings(zvshots::SceneContext& c) {
    auto record = std::make_shared<RecordMap>();
    (*record)[URL_KEY] = c.serverUrl;
    (*record)[PROFILE_KEY] = c.account;
    (*record)[PASSWORD_KEY] = c.password;
    return RecordList{record};
}

/// "/<account>/Budget plan.xls" with three versions and the folder "/<account>/Projects", once.
std::string preparedFile(zvshots::SceneContext& c) {
    // Doubles as the mark that the work was begun: it is set before connecting, so later calls
    // return the path without uploading again, even if the connection failed.
    static std::string path;
    if (!path.empty()) return path;
    const std::string home = "/" + c.account;
    path = home + "/Budget plan.xls";
    bool ok = false;
    ZVConnectorPtr connector = initializeConnectionToServer(sceneSettings(c), ok);
    if (!ok || !connector) return path;
    // The folder scene opens this folder.
    connector->createRemoteFolder("Projects", home);
    // The local name matches the end of the path returned, since uploadFile is given only the
    // target folder and this file.
    const std::filesystem::path local = std::filesystem::temp_directory_path() / "Budget plan.xls";
    for (const char* text : {"first draft\n", "second draft, with the figures\n", "final figures\n"}) {
        // The temporary stream empties the file, writes the text and closes before the upload
        // reads it.
        std::ofstream(local) << text;
        std::string error;
        connector->uploadFile(home, local.string(), error, "explorer", -1, "");
    }
    std::filesystem::remove(local);
    return path;
}

// The old window can't be destroyed on return, as the runner uses it after that; it goes at the
// next call instead.
PropertiesDialog* propertiesOf(zvshots::SceneContext& c, const std::string& path) {
    static PropertiesDialog* previous = nullptr;
    if (previous) previous->Destroy();
    previous = new PropertiesDialog(path, sceneSettings(c), "ZarvexDrive", {});
    previous->Display();
    return previous;
}

const bool fileScene = zvshots::addScene("properties-file", [](zvshots::SceneContext& c) -> wxWindow* {
    return propertiesOf(c, preparedFile(c));
});

const bool folderScene = zvshots::addScene("properties-folder", [](zvshots::SceneContext& c) -> wxWindow* {
    // Called for the folder it creates; the returned file path isn't needed.
    preparedFile(c);
    return propertiesOf(c, "/" + c.account + "/Projects");
});

const bool versionsScene = zvshots::addScene("properties-versions", [](zvshots::SceneContext& c) -> wxWindow* {
    static VersionsDialog* window = nullptr;
    if (window) window->Destroy();
    window = new VersionsDialog(nullptr);
    // The path comes from preparedFile, so the uploads are finished before the window asks for
    // versions.
    window->Display(preparedFile(c), sceneSettings(c));
    return window;
});

const bool metadataScene = zvshots::addScene("properties-metadata", [](zvshots::SceneContext& c) -> wxWindow* {
    static PropertiesDialog* window = nullptr;
    if (window) window->Destroy();
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "zvshots-metadata-root";
    // Clears what an interrupted run may have left, so the server starts from an empty folder.
    std::filesystem::remove_all(root);
    zvtest::Options options;
    options.root = root.string();
    zvtest::Account account;
    account.name = c.account;
    account.password = c.password;
    options.accounts = {account};
    zvtest::TestServer server(options);
    server.start();
    const std::string path = "/" + c.account + "/Invoice 2021-03.pdf";
    // An output stream creates no folders, so the account's folder must exist before the file is
    // written.
    std::filesystem::create_directories(server.localPath("/" + c.account));
    std::ofstream(server.localPath(path)) << "an invoice\n";

    zvtest::StoredMetadataSet invoice{"10", "Invoice", "", "1", "1", "1", {}};
    // The first string of each attribute is its id, and the values attached below refer to it:
    // "101" gets "INV-2021-0042", "104" gets "usd".
    invoice.attributes = {{"101", "Number", "The invoice's own number", "1", "1", "", {}},
                          {"102", "Paid", "", "4", "0", "false", {}},
                          {"103", "Due", "Last day of payment", "5", "0", "", {}},
                          {"104", "Currency", "", "6", "0", "EUR", {"EUR", "USD", "GBP"}},
                          {"105", "Tags", "", "7", "0", "", {}}};
    server.addMetadataSet(invoice);
    // Defined on the server but not attached to the file, unlike set "10".
    server.addMetadataSet({"20", "Project", "", "1", "1", "1", {{"201", "Code", "", "1", "0", "", {}}}});
    server.attachMetadataSet(path, "10",
                             {{"101", "INV-2021-0042"}, {"102", "true"}, {"103", "2021-03-31 00:00:00"},
                              {"104", "usd"}, {"105", "office,hardware"}});

    // Built by hand because sceneSettings would point at the runner's server instead of this one.
    auto record = std::make_shared<RecordMap>();
    (*record)[URL_KEY] = server.baseUrl();
    (*record)[PROFILE_KEY] = c.account;
    (*record)[PASSWORD_KEY] = c.password;
    window = new PropertiesDialog(path, RecordList{record}, "ZarvexDrive", {});
    window->Display();
    // Must stay after Display, which needs the server to fill the window.
    server.stop();
    std::filesystem::remove_all(root);

    if (auto* notebook = dynamic_cast<wxNotebook*>(window->FindWindow(PropertiesDialog::ID_NOTEBOOK)))
        notebook->SetSelection(1);
    if (wxWindow* area = window->FindWindow(PropertiesDialog::ID_METADATA_AREA))
        for (wxWindow* child : area->GetChildren())
            if (auto* pane = dynamic_cast<metadataSetCollapsiblePane*>(child)) {
                // Expanding from code sends no event, so one is made by hand to let the pane's
                // handler run as after a click; false means not collapsed.
                pane->Expand();
                wxCollapsiblePaneEvent expanded(pane, pane->GetId(), false);
                pane->GetEventHandler()->ProcessEvent(expanded);
            }
    // Set after the panes are open, so the picture has a fixed size whatever they asked for.
    window->SetSize(wxSize(520, 720));
    return window;
});

}  // namespace
