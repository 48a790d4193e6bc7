// The properties window of a file and of a folder, and the versions window of a file with three
// versions. The file gets its versions by being uploaded three times to the runner's zvtestserver.

#include "../Scenes.h"

#include "common/ZVConnectorDefs.h"
#include "connector/ZVConnector.h"
#include "properties/PropertiesDialog.h"
#include "properties/VersionsDialog.h"

#include <filesystem>
#include <fstream>

namespace {

using namespace Zarvex;

RecordList sceneSettings(zvshots::SceneContext& c) {
    auto record = std::make_shared<RecordMap>();
    (*record)[URL_KEY] = c.serverUrl;
    (*record)[PROFILE_KEY] = c.account;
    (*record)[PASSWORD_KEY] = c.password;
    return RecordList{record};
}

/// "/<account>/Budget plan.xls" with three versions and the folder "/<account>/Projects", once.
std::string preparedFile(zvshots::SceneContext& c) {
    static std::string path;
    if (!path.empty()) return path;
    const std::string home = "/" + c.account;
    path = home + "/Budget plan.xls";
    bool ok = false;
    ZVConnectorPtr connector = initializeConnectionToServer(sceneSettings(c), ok);
    if (!ok || !connector) return path;
    connector->createRemoteFolder("Projects", home);
    const std::filesystem::path local = std::filesystem::temp_directory_path() / "Budget plan.xls";
    for (const char* text : {"first draft\n", "second draft, with the figures\n", "final figures\n"}) {
        std::ofstream(local) << text;
        std::string error;
        connector->uploadFile(home, local.string(), error, "explorer", -1, "");
    }
    std::filesystem::remove(local);
    return path;
}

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
    preparedFile(c);
    return propertiesOf(c, "/" + c.account + "/Projects");
});

const bool versionsScene = zvshots::addScene("properties-versions", [](zvshots::SceneContext& c) -> wxWindow* {
    static VersionsDialog* window = nullptr;
    if (window) window->Destroy();
    window = new VersionsDialog(nullptr);
    window->Display(preparedFile(c), sceneSettings(c));
    return window;
});

}  // namespace
