#pragma once

// The menu-bar icon and its menu.

#include <wx/menu.h>
#include <wx/taskbar.h>

class MyTaskBarIcon : public wxTaskBarIcon {
public:
    MyTaskBarIcon();
    ~MyTaskBarIcon() override;

protected:
    wxMenu* CreatePopupMenu() override;
};
