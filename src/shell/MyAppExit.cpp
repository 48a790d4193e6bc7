#include "shell/MyApp.h"

void MyApp::onExit() {}
void MyApp::OnEndSession(wxCloseEvent&) {}
void MyApp::destroyWindows() {}
void MyApp::OnInitCmdLine(wxCmdLineParser& parser) { wxApp::OnInitCmdLine(parser); }
bool MyApp::OnCmdLineParsed(wxCmdLineParser& parser) { return wxApp::OnCmdLineParsed(parser); }
void MyApp::setCurrentLanguage(const std::string&) {}
