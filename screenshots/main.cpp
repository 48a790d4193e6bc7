// zvscreenshots: runs the desktop program's start-up under the X display in DISPLAY against a
// running zvtestserver, then opens every registered scene and writes one PNG per window.
//
//   zvscreenshots --server URL --out DIR [--only NAME]
//
// scripts/screenshots starts the private display and the server and runs this.

#include "Scenes.h"

#include "common/StaticUtils.h"
#include "shell/MyApp.h"
#include "shell/ShellGlobals.h"

#include <gtk/gtk.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/toplevel.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

namespace fs = std::filesystem;

namespace zvshots {

// Collects scenes by name and photographs them one after another inside the real program. The
// scene files call addScene during static initialisation, before main runs; the map is a
// function-local static, so it exists at the first call whichever file is initialised first. main
// writes a configuration, starts the toolkit and the program, then walks the map in name order:
// hide everything, open, show, let events run, capture, hide. No main loop runs, so pumpFor is
// what moves events and drawing along.
std::map<std::string, SceneFunction>& scenes() {
    static std::map<std::string, SceneFunction> all;
    return all;
}

// A second scene of the same name replaces the first, so names must be unique across the scene
// files.
bool addScene(const std::string& name, SceneFunction open) {
    scenes()[name] = std::move(open);
    return true;
}

}  // namespace zvshots

namespace {

// Needs an active event loop, which main sets before the first call. Each turn waits up to 10 ms
// for an event, so the loop doesn't spin and may overrun the span slightly.
void pumpFor(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        wxEventLoopBase::GetActive()->DispatchTimeout(10);
    }
}

void hideAll() {
    for (wxWindow* w : wxTopLevelWindows) w->Hide();
}

/// The window's own pixels, read back from the X server.
bool capture(wxWindow& window, const std::string& file) {
    GtkWidget* widget = static_cast<GtkWidget*>(window.GetHandle());
    // A widget that was never realized has no window to read, which counts as a failed picture.
    GdkWindow* gdk = widget ? gtk_widget_get_window(widget) : nullptr;
    if (!gdk) {
        std::cerr << "no X window for " << file << "\n";
        return false;
    }
    const int width = gdk_window_get_width(gdk), height = gdk_window_get_height(gdk);
    GdkPixbuf* pixels = width > 0 && height > 0 ? gdk_pixbuf_get_from_window(gdk, 0, 0, width, height) : nullptr;
    if (!pixels) {
        std::cerr << "no pixels (" << width << "x" << height << ") for " << file << "\n";
        return false;
    }
    const bool saved = gdk_pixbuf_save(pixels, file.c_str(), "png", nullptr, nullptr);
    // The pixbuf belongs to the caller, so it is released whether or not saving worked.
    g_object_unref(pixels);
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    std::string server, out, only;
    // Options are read in pairs; a last option without a value is not read, and unknown names are
    // passed over.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--server") server = argv[i + 1];
        else if (a == "--out") out = argv[i + 1];
        else if (a == "--only") only = argv[i + 1];
    }
    if (server.empty() || out.empty()) {
        std::cerr << "usage: zvscreenshots --server URL --out DIR [--only NAME]\n";
        return 2;
    }
    out = fs::absolute(out).string();  // start-up changes the working folder
    fs::create_directories(out);
    // The program's deployment files, in a folder of their own: nothing signs in by itself.
    const fs::path deploy = fs::temp_directory_path() / ("zvscreenshots-" + std::to_string(::getpid()));
    // The process id in the name keeps runs at the same time apart.
    fs::create_directories(deploy);
    std::ofstream(deploy / "config.xml") << "<?xml version=\"1.0\"?>\n<root><config><url>" << server
                                         << "</url><profile>user1</profile><multimount>1</multimount>"
                                            "<autocheckforupdates>0</autocheckforupdates></config></root>\n";
    // Must come before OnInit, so that start-up finds the configuration just written.
    Zarvex::StaticUtils::setDeploymentFolder(deploy.string());

    // The final 0 keeps a value the environment already has.
    setenv("NO_AT_BRIDGE", "1", 0);
    int wxArgc = 1;
    char arg0[] = "zarvexdrive";
    char* wxArgv[] = {arg0, nullptr};
    // Set before wxEntryStart, so the toolkit uses this object as the application.
    wxApp::SetInstance(new MyApp);
    if (!wxEntryStart(wxArgc, wxArgv)) {
        std::cerr << "zvscreenshots: no X display\n";
        return 1;
    }
    wxEventLoopBase::SetActive(new wxGUIEventLoop);
    int failures = 0;
    {
        // Created before OnInit, so it also covers what start-up asks, and it outlives every
        // scene.
        zvtest::SeamRecorder seams;
        if (!wxGetApp().OnInit()) {
            std::cerr << "zvscreenshots: the program's start-up failed\n";
            return 1;
        }
        zvshots::SceneContext context{server, "user1", "pw1", seams};
        for (const auto& [name, open] : zvshots::scenes()) {
            if (!only.empty() && name != only) continue;
            hideAll();
            // Lets the hiding reach the display before the next window opens.
            pumpFor(std::chrono::milliseconds(100));
            wxWindow* window = open(context);
            if (!window) {
                std::cout << "skipped " << name << "\n";
                continue;
            }
            window->Show();
            window->Raise();
            // The picture is read from the display, so the window needs time to be mapped and
            // drawn first.
            pumpFor(std::chrono::milliseconds(700));
            const std::string file = (fs::path(out) / (name + ".png")).string();
            if (capture(*window, file)) {
                std::cout << "wrote " << file << "\n";
            } else {
                std::cerr << "could not photograph " << name << "\n";
                ++failures;
            }
            window->Hide();
        }
    }
    std::error_code ec;
    fs::remove_all(deploy, ec);
    // _Exit flushes no streams, so the list of written files must go out here.
    std::cout << std::flush;
    std::_Exit(failures == 0 ? 0 : 1);  // the program's windows and threads need no orderly end here
}
