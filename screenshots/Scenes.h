#pragma once

// The screenshot runner's scenes. Each file in scenes/ registers the windows of one group (the
// program's start-up windows, the login pages, the menu, sharing, search, properties, ...):
//
//   static const bool registered = zvshots::addScene("login-password", [](zvshots::SceneContext& c) {
//       gs_dialog->setDialogState(0);
//       return static_cast<wxWindow*>(gs_dialog);
//   });
//
// The runner has already run the program's start-up (MyApp::OnInit) against zvtestserver, signed
// in to nothing, with every message box, question and modal run answered by the recorder in the
// context. A scene returns the window to photograph (shown by the runner) or nullptr to skip; the
// runner hides it again afterwards. Scenes run in name order; the PNG is build/screenshots/<name>.png.

#include "support/SeamRecorder.h"

#include <wx/window.h>

#include <functional>
#include <string>

namespace zvshots {

struct SceneContext {
    std::string serverUrl;    ///< the zvtestserver the program's settings point at
    std::string account = "user1";
    std::string password = "pw1";
    zvtest::SeamRecorder& seams;  ///< boxes, questions and modal runs of the scene
};

using SceneFunction = std::function<wxWindow*(SceneContext&)>;

/// Registers a scene (at static initialisation); the result only lets a file register in a static.
bool addScene(const std::string& name, SceneFunction open);

}  // namespace zvshots
