#pragma once

// The rules of the advanced share window that need no toolkit: the limit validators, the
// public-access codes, the link editor's front part and the share-link mail's recipient check.

#include <string>
#include <vector>

namespace Zarvex {

/// What a limit field gives for "Update".
struct LimitCheck {
    enum Outcome {
        Accepted,  ///< value is what goes out
        Refused,   ///< message says why; nothing is sent
        AskZero,   ///< value is accepted once the user confirms message
    };
    Outcome outcome = Accepted;
    std::string value;
    std::string message;
};

/// The upload size field (megabytes): "0" when not limited; digits only, at most 1000000; 0 asks.
LimitCheck checkUploadSize(bool limited, const std::string& text);
/// The download limit field: "0" when not restricted; digits only, 1 to 1000000.
LimitCheck checkDownloadLimit(bool restricted, const std::string& text);

/// One entry of the public-access choice.
struct PublicAccessChoice {
    std::string text;
    int code;
};
/// The five entries, in the order the choice lists them.
const std::vector<PublicAccessChoice>& publicAccessChoices();
/// The code of the four flags: 1 access, 2 upload, 4 upload only, 8 view only.
int publicAccessCode(int access, int upload, int viewOnly, int uploadOnly);
/// The four flags of a code, in the order the controller takes them.
struct PublicAccessFlags {
    int access, upload, viewOnly, uploadOnly;
};
PublicAccessFlags publicAccessFlags(int code);

/// The link editor's fixed front: the link up to, not including, its last "/" (all of it without one).
std::string linkFront(const std::string& link);

/// The share-link mail's recipients: one address or several joined by single commas.
bool validRecipients(const std::string& text);

/// The leading integer of a text, as the C library's atoi reads it (0 without one; no overflow).
long long leadingInteger(const std::string& text);

}  // namespace Zarvex
