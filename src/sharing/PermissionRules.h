#pragma once

// The consistency rules of the two permission editors (a share's user or group), without the
// toolkit: which boxes a file or folder share shows, and whether a click on one stands.

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Zarvex {

class PermissionRules {
public:
    explicit PermissionRules(bool isFolder);

    /// The boxes in display order: (label, permission key). File: View, Download, Share; folder:
    /// View, Download, Upload, Share, Sync.
    const std::vector<std::pair<std::string, std::string>>& boxes() const { return boxes_; }
    /// The permission key of a label, "" when the label is not one of the boxes.
    std::string keyOf(const std::string& label) const;

    struct Verdict {
        bool accepted = true;
        bool boxChecked = false;  ///< what the clicked box shows afterwards
        std::string message;      ///< why it was refused ("" when accepted)
        bool warning = false;     ///< the message is a warning (View), not information
    };
    /// A click that left label's box checked (nowChecked) or unchecked, given the states the
    /// boxes had before it (by label). View never changes: it shows what the server holds.
    Verdict click(const std::string& label, bool nowChecked, const std::map<std::string, bool>& states) const;

private:
    bool folder_;
    std::vector<std::pair<std::string, std::string>> boxes_;
};

}  // namespace Zarvex
