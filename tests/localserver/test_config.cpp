// "/excon": the configuration document the local components receive, first in clear text from
// known settings (signed out), then through the endpoint and the peer's own decryption, which
// pins the passphrase: client id, the shared key, the seed.

#include "support/LocalServerTestEnv.h"
#include "support/LogCapture.h"
#include "support/PeerCipher.h"

#include "common/FsDB.h"
#include "localserver/ConfigDocument.h"

using namespace zvtest;
using namespace Zarvex;

namespace {

class LocalServerConfig : public LocalServerTest {};

/// The key the local components ship with; it must not change without them.
constexpr const char* kSharedKey = "zvP33rCfg";

std::string signedOutDocument(const std::string& language, const std::string& sslLevel, const std::string& sslVerify,
                              const std::string& lock, const std::string& officeHelper) {
    return "<commands><data><profilename></profilename><teamfolderdisplayname></teamfolderdisplayname>"
           "<teamfolderusername></teamfolderusername><networkfolderdisplayname></networkfolderdisplayname>"
           "<defaultlockstatus>" + lock + "</defaultlockstatus><defaultreadlockstatus>0</defaultreadlockstatus>"
           "<language>" + language + "</language><ssllevel>" + sslLevel + "</ssllevel><sslverify>" + sslVerify +
           "</sslverify><apilevel>0</apilevel><disableofficehelper>" + officeHelper +
           "</disableofficehelper><extra></extra></data></commands>";
}

TEST_F(LocalServerConfig, DocumentOfKnownSettingsBeforeAnySignIn) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> settings;
        const char* lockOnUpdate;
        std::string expected;
    };
    const Case cases[] = {
        {"defaults", {}, "0", signedOutDocument("english", "CLIENT_USE", "VERIFY_STRICT", "0", "0")},
        {"set",
         {{"currentlanguage", "german"}, {"ssllevel", "TLSV1_2"}, {"sslverify", "VERIFY_NONE"},
          {"officehelperdisabled", "1"}},
         "1",
         signedOutDocument("german", "TLSV1_2", "VERIFY_NONE", "1", "1")},
        // config.xml holds them escaped: the values read are "</language><x>" and "a&b\"'".
        {"markup in values",
         {{"currentlanguage", "&lt;/language&gt;&lt;x&gt;"}, {"ssllevel", "a&amp;b&quot;&apos;"}},
         "0",
         signedOutDocument("&lt;/language&gt;&lt;x&gt;", "a&amp;b&quot;&apos;", "VERIFY_STRICT", "0", "0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeConfig(c.settings);
        FsDB::instance().setConfigValue("config", "lockonupdate", c.lockOnUpdate);
        EXPECT_EQ(configurationDocument(readClientConfiguration()), c.expected);
    }
}

TEST_F(LocalServerConfig, NamesAreUriEncodedAndEveryValueEscaped) {
    ClientConfiguration c;
    c.profileName = "ann b&<c>";
    c.teamFolderDisplayName = "R&D \"Team\"";
    c.teamFolderUserName = "team'folders";
    c.networkFolderDisplayName = "Net/Shares";
    c.language = "a<b";
    c.sslLevel = "x>y";
    c.sslVerify = "VERIFY_NONE";
    c.apiLevel = "4&";
    c.extra = "h#s#<u>";
    EXPECT_EQ(configurationDocument(c),
              "<commands><data><profilename>ann%20b%26%3Cc%3E</profilename>"
              "<teamfolderdisplayname>R%26D%20%22Team%22</teamfolderdisplayname>"
              "<teamfolderusername>team%27folders</teamfolderusername>"
              "<networkfolderdisplayname>Net%2FShares</networkfolderdisplayname>"
              "<defaultlockstatus>0</defaultlockstatus><defaultreadlockstatus>0</defaultreadlockstatus>"
              "<language>a&lt;b</language><ssllevel>x&gt;y</ssllevel><sslverify>VERIFY_NONE</sslverify>"
              "<apilevel>4&amp;</apilevel><disableofficehelper>0</disableofficehelper>"
              "<extra>h#s#&lt;u&gt;</extra></data></commands>");
}

TEST_F(LocalServerConfig, AnUnknownSslVerificationIsLoggedAndReplaced) {
    struct Case {
        std::optional<std::string> value;
        const char* sent;
        bool logged;
    };
    const Case cases[] = {
        {std::nullopt, "VERIFY_STRICT", false},
        {std::string("VERIFY_STRICT"), "VERIFY_STRICT", false},
        {std::string("VERIFY_NONE"), "VERIFY_NONE", false},
        {std::string("verify_none"), "VERIFY_STRICT", true},
        {std::string(""), "VERIFY_STRICT", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(absent)"));
        std::map<std::string, std::string> settings;
        if (c.value) settings["sslverify"] = *c.value;
        writeConfig(settings);
        LogCapture log;
        EXPECT_EQ(readClientConfiguration().sslVerify, c.sent);
        EXPECT_EQ(log.contains(" The supplied default for sslverify " + c.value.value_or("") + " is invalid. Ignoring"),
                  c.logged);
    }
}

TEST_F(LocalServerConfig, ThePeerDecryptsTheReplyWithClientIdKeyAndSeed) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> settings;
        const char* seedQuery;
        std::string passphrase;
    };
    const Case cases[] = {
        {"client id and seed", {{"RMC_CLIENT_ID", "client-1234"}}, "s+x%2B1", std::string("client-1234") + kSharedKey + "s x+1"},
        {"empty seed", {{"RMC_CLIENT_ID", "client-1234"}}, "", std::string("client-1234") + kSharedKey},
        {"no client id", {}, "abc", std::string(kSharedKey) + "abc"},
        {"a deployment's own key", {{"RMC_CLIENT_ID", "c"}, {"localpeerkey", "site-key"}}, "z", "csite-keyz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeConfig(c.settings);
        const LocalReply reply = get("/excon?seed=" + std::string(c.seedQuery));
        ASSERT_EQ(reply.status, 200);
        EXPECT_EQ(reply.contentType, "text/xml");
        EXPECT_EQ(peerDecrypt(reply.body, c.passphrase), configurationDocument(readClientConfiguration()));
        EXPECT_TRUE(ui().events().empty());
    }
}

}  // namespace
