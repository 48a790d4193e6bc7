#pragma once

// Replaces the shell's seams for one test: records every message box, modal run, choice,
// clipboard write, notification, menu and exit, and answers them from what the test queued (or a
// default), so a flow that would wait on a person runs straight through. Restores the toolkit's
// own seams when it goes away. Also records what the desktop opener would have started.

#include "platform/ProcessRunner.h"
#include "shell/ShellSeams.h"

#include <wx/dialog.h>
#include <wx/menu.h>

#include <deque>
#include <type_traits>
#include <functional>
#include <string>
#include <vector>

namespace zvtest {

class SeamRecorder {
public:
    SeamRecorder() {
        namespace T = Zarvex::Seams::ForTests;
        T::setMessageBox([this](const Zarvex::Seams::MessageBoxCall& call) {
            boxes.push_back(call);
            return popAnswer(boxAnswers, defaultBoxAnswer);
        });
        T::setRunModal([this](wxDialog& dialog) {
            modalRuns.push_back(&dialog);
            if (onModal) {
                const int code = onModal(dialog);
                if (code != wxID_NONE) return code;
            }
            return popAnswer(modalAnswers, wxID_CANCEL);
        });
        T::setChooseOne([this](const wxString& message, const std::vector<wxString>& choices) {
            choiceQuestions.push_back(message);
            choicesOffered.push_back(choices);
            return popAnswer(choiceAnswers, -1);
        });
        T::setChooseFolder([this](const wxString& message) {
            folderQuestions.push_back(message);
            if (folderAnswers.empty()) return wxString();
            wxString answer = folderAnswers.front();
            folderAnswers.pop_front();
            return answer;
        });
        T::setClipboard([this](const wxString& text) {
            clipboard.push_back(text);
            return clipboardOpens;
        });
        T::setNotifyDesktop([this](const wxString& title, const wxString& message) {
            notifications.push_back({title, message});
        });
        T::setPopupMenu([this](wxWindow&, wxMenu& menu) {
            menusShown.push_back(&menu);
            if (onMenu) onMenu(menu);
        });
        T::setExitProgram([this](int code) { exits.push_back(code); });
        Zarvex::Platform::setLauncherForTests([this](const std::vector<std::string>& argv) {
            launched.push_back(argv);
            return launchSucceeds;
        });
    }
    ~SeamRecorder() {
        Zarvex::Seams::ForTests::resetAll();
        Zarvex::Platform::setLauncherForTests({});
    }
    SeamRecorder(const SeamRecorder&) = delete;
    SeamRecorder& operator=(const SeamRecorder&) = delete;

    // What happened, in order.
    std::vector<Zarvex::Seams::MessageBoxCall> boxes;
    std::vector<wxDialog*> modalRuns;
    std::vector<wxString> choiceQuestions;
    std::vector<std::vector<wxString>> choicesOffered;
    std::vector<wxString> folderQuestions;
    std::vector<wxString> clipboard;
    std::vector<std::pair<wxString, wxString>> notifications;
    std::vector<wxMenu*> menusShown;
    std::vector<int> exits;
    std::vector<std::vector<std::string>> launched;

    // Answers, taken front first; when a queue is empty the default answers.
    std::deque<int> boxAnswers;
    int defaultBoxAnswer = wxOK;
    std::deque<int> modalAnswers;  ///< default wxID_CANCEL
    std::deque<int> choiceAnswers; ///< default -1 (cancelled)
    std::deque<wxString> folderAnswers;
    bool clipboardOpens = true;
    bool launchSucceeds = true;
    /// Runs for each modal dialog before the queued answer (fill its fields, press its buttons);
    /// a result other than wxID_NONE is the dialog's answer.
    std::function<int(wxDialog&)> onModal;
    /// Runs for each context menu shown (the test picks an item by sending its command).
    std::function<void(wxMenu&)> onMenu;

    /// The texts of every message box so far, for assertions that read them whole.
    std::vector<std::string> boxTexts() const {
        std::vector<std::string> out;
        for (const auto& b : boxes) out.push_back(b.message.utf8_string());
        return out;
    }

private:
    template <class T>
    static T popAnswer(std::deque<T>& queue, std::common_type_t<T> fallback) {
        if (queue.empty()) return fallback;
        T answer = queue.front();
        queue.pop_front();
        return answer;
    }
};

}  // namespace zvtest
