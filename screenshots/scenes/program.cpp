// The windows the program shows at start-up without a stored account: the login dialog in front.

#include "../Scenes.h"

#include "shell/ActivityViewer.h"
#include "shell/MyDialog.h"
#include "shell/ShellGlobals.h"

namespace {

const bool registered = zvshots::addScene("program-login-at-start", [](zvshots::SceneContext&) -> wxWindow* {
    bringLoginDialogToFront();
    return gs_dialog;
});

const bool activity = zvshots::addScene("program-activity-viewer", [](zvshots::SceneContext&) -> wxWindow* {
    return gs_activityDialog;
});

}  // namespace
