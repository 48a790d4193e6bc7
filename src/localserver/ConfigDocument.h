#pragma once

// The client's configuration as "/excon" hands it to the local components: one line of XML,
// encrypted with the interop cipher (connector/Utility.h) under a passphrase joined from the
// client id, a key shared with those components and the caller's seed.

#include <string>

namespace Zarvex {

/// Setting that holds the shared key of the "/excon" passphrase. Wire format: the local
/// components decrypt with the same key, so a deployment that sets it sets theirs alike.
inline const std::string LOCAL_PEER_KEY = "localpeerkey";
/// The key when the setting is absent or empty (9 characters); the local components ship it too.
inline const std::string DEFAULT_LOCAL_PEER_KEY = "zvP33rCfg";

/// The values of the document, as read from the session and the settings.
struct ClientConfiguration {
    std::string profileName;             ///< the signed-in profile the session remembers
    std::string teamFolderDisplayName;
    std::string teamFolderUserName;
    std::string networkFolderDisplayName;
    bool autoLockOnEdit = false;
    std::string language;
    std::string sslLevel;   ///< "ssllevel", default "CLIENT_USE"
    std::string sslVerify;  ///< "sslverify" when "VERIFY_STRICT" or "VERIFY_NONE", else "VERIFY_STRICT"
    std::string apiLevel;
    bool officeHelperDisabled = false;
    std::string extra;  ///< the packed session cookies; "" without a session
};

/// Reads the values through the session's locked getters and the settings; an unknown
/// "sslverify" is logged and replaced. Any thread.
ClientConfiguration readClientConfiguration();

/// "<commands><data>...</data></commands>" without declaration or white space; the four names
/// are URI-encoded as values sent to the file server are, and every value is XML-escaped.
std::string configurationDocument(const ClientConfiguration& config);

/// Client id ("RMC_CLIENT_ID", "" when absent), the shared key, then the seed as received.
std::string configurationPassphrase(const std::string& seed);

}  // namespace Zarvex
