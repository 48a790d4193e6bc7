/*
 * Decides which boxes a share has and whether one click keeps them consistent: share and sync
 * stand only on top of the access they need. The caller holds the states and must apply the
 * verdict itself, resetting the box and keeping its old states on a refusal.
 */
#include "sharing/PermissionRules.h"

namespace Zarvex {

namespace {
// A label without a state counts as unchecked.
bool stateOf(const std::map<std::string, bool>& states, const char* label) {
    auto it = states.find(label);
    return it != states.end() && it->second;
}
}  // namespace

PermissionRules::PermissionRules(bool isFolder) : folder_(isFolder) {
    if (folder_)
        boxes_ = {{"View", "read"}, {"Download", "download"}, {"Upload", "write"}, {"Share", "share"}, {"Sync", "sync"}};
    else
        boxes_ = {{"View", "read"}, {"Download", "download"}, {"Share", "share"}};
}

std::string PermissionRules::keyOf(const std::string& label) const {
    for (const auto& [l, key] : boxes_)
        if (l == label) return key;
    return "";
}

PermissionRules::Verdict PermissionRules::click(const std::string& label, bool nowChecked,
                                                const std::map<std::string, bool>& states) const {
    Verdict v;
    v.boxChecked = nowChecked;
    if (label == "View") {
        // Read access is never sent: the box keeps the server's value.
        v.accepted = false;
        v.warning = true;
        v.boxChecked = !nowChecked;
        v.message =
            "Revoking \"View\" rights is eqivalent to removing the user itself. To remove a user please select "
            "Remove User button in the main window.  ";
        return v;
    }
    const bool shareOrSync = label == "Share" || label == "Sync";
    if (shareOrSync && nowChecked) {
        // Example: on a folder with Download on and Upload off, checking Sync is refused and the
        // box goes back to unchecked.
        const bool allowed = folder_ ? stateOf(states, "Upload") && stateOf(states, "Download") : stateOf(states, "Download");
        if (allowed) return v;
        v.message = folder_ ? "Please allow upload and download access before allowing share or sync access"
                            : "Please allow download access before allowing share access";
    } else if (!shareOrSync && !nowChecked) {
        // The reverse guard: what Share or Sync rests on cannot be removed while either is on.
        const bool allowed = folder_ ? !stateOf(states, "Share") && !stateOf(states, "Sync") : !stateOf(states, "Share");
        if (allowed) return v;
        v.message = folder_ ? "Download and Upload access cannot be removed when share or sync access is allowed."
                            : "Download access cannot be removed when share access is allowed.";
    } else {
        // Unchecking Share or Sync, or checking Download or Upload, cannot break the rule.
        return v;
    }
    v.accepted = false;
    v.boxChecked = !nowChecked;
    return v;
}

}  // namespace Zarvex
