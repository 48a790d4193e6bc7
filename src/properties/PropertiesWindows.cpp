/*
 * Installs the callback that opens the properties window and remembers the latest one through a
 * weak reference, which turns null by itself when that window is destroyed.
 */
#include "properties/PropertiesWindows.h"

#include "properties/PropertiesDialog.h"

#include <wx/weakref.h>

namespace Zarvex {

namespace {
wxWeakRef<PropertiesDialog>& current() {
    static wxWeakRef<PropertiesDialog> dialog;
    return dialog;
}
}  // namespace

PropertiesDialog* currentPropertiesDialog() { return current().get(); }

void installPropertiesWindows(SubsystemWindows& windows) {
    windows.showProperties = [](const std::string& serverPath, const RecordList& settings,
                                const std::string& productName, const CookieList& cookies) {
        // The toolkit destroys the previous window once the loop is next idle.
        if (PropertiesDialog* previous = current().get()) previous->Destroy();
        auto* dialog = new PropertiesDialog(serverPath, settings, productName, cookies);
        // Replaces the reference to the previous window at once, though that one may still await
        // deletion.
        current() = dialog;
        dialog->Display();
        dialog->Show();
    };
}

}  // namespace Zarvex
