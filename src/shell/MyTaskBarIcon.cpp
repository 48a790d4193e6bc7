#include "shell/MyTaskBarIcon.h"

MyTaskBarIcon::MyTaskBarIcon() = default;
MyTaskBarIcon::~MyTaskBarIcon() = default;
wxMenu* MyTaskBarIcon::CreatePopupMenu() { return new wxMenu; }
