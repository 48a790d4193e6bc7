// The requests that read the signed-in session: "/getdlink" asks zvtestserver for the item's
// shared link through the session's connector and posts it for the clipboard, and "/excon"
// carries the session's names, API level and cookies.

#include "support/LocalServerTestEnv.h"
#include "support/PeerCipher.h"

#include "localserver/ConfigDocument.h"
#include "localserver/RequestHandlers.h"

using namespace zvtest;
using namespace Zarvex;

namespace {

class LocalServerSession : public LocalServerTest {
protected:
    bool signInAtSetUp() override { return true; }
    Options serverOptions() override {
        Options o = LocalServerTest::serverOptions();
        o.settings.teamFolderEnabled = true;
        o.settings.teamFolderName = "R&D Team";
        o.settings.networkFolderName = "Net <Shares>";
        return o;
    }
};

TEST_F(LocalServerSession, SharedLinkOfAVolumePathGoesToTheClipboard) {
    serverWrite("/user1/docs/a.txt", "x");
    struct Case {
        const char* what;
        std::string query;
        std::string sentPath;  // the drive path as given
        std::string serverPath;
        bool linked;
    };
    const Case cases[] = {
        {"a file in My Files", "Drive%2FMy+Files%2Fdocs%2Fa.txt", "Drive/My Files/docs/a.txt", "/user1/docs/a.txt", true},
        {"a folder", "Drive%2FMy+Files%2Fdocs", "Drive/My Files/docs", "/user1/docs", true},
        {"a missing file", "Drive%2FMy+Files%2Fnone.txt", "Drive/My Files/none.txt", "/user1/none.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui().clear();
        server().clearRequests();
        const LocalReply reply = get("/getdlink?path=" + c.query);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.contentType, "text/html");
        EXPECT_EQ(reply.body, "Direct link for path: " + c.sentPath);

        const auto asked = server().requests("/core/getsharedlink");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].queryValue("sharelocation"), c.serverPath);
        const auto events = eventsOf(COPY_CLIPBOARD);
        if (!c.linked) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].text.rfind(server().baseUrl() + "/url/", 0), 0u) << events[0].text;
        EXPECT_EQ(events[0].value, 0);
    }
}

TEST_F(LocalServerSession, ConfigurationCarriesTheSessionNamesLevelAndCookies) {
    const std::string extra = ZVUtil::instance().getPackedCookies();
    ASSERT_NE(extra, "##") << "the sign-in gave no session cookies";
    const LocalReply reply = get("/excon?seed=q");
    ASSERT_EQ(reply.status, 200);
    const std::string document = peerDecrypt(reply.body, "zvP33rCfgq");
    for (const std::string& element :
         {std::string("<profilename>user1</profilename>"),
          std::string("<teamfolderdisplayname>R%26D%20Team</teamfolderdisplayname>"),
          std::string("<teamfolderusername>teamfolders</teamfolderusername>"),
          std::string("<networkfolderdisplayname>Net%20%3CShares%3E</networkfolderdisplayname>"),
          std::string("<apilevel>4</apilevel>"), "<extra>" + escapeMarkup(extra) + "</extra>"})
        EXPECT_NE(document.find(element), std::string::npos) << element << " in " << document;
}

}  // namespace
