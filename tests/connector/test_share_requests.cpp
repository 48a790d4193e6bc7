// Share, membership and directory requests against the stand-in server: the exact forms the
// server receives, what comes back to the caller, and that no share password reaches the log.

#include "support/ConnectorRequestTables.h"

#include <functional>
#include <string>
#include <vector>

using namespace Zarvex;
using namespace zvconn;

namespace {

class ShareRequestTest : public RequestTableFixture {};

using Call = std::function<bool(ZVConnector&)>;

std::string shareXml(const std::vector<zvtest::Fields>& shares, const std::vector<zvtest::Fields>& meta = {}) {
    return zvtest::recordsXml("shares", "share", shares, meta);
}

}  // namespace

TEST_F(ShareRequestTest, FormsGoOutInTheServersOrderAndEncoding) {
    RecordList out;
    RecordList meta;
    std::string link;
    // clang-format off
    const std::vector<WireCase> cases = {
        {"quickShare", [&](ZVConnector& c) { return c.quickShare("/user1/a b&c=d.txt", out, meta); },
         "/app/relaydeck/quickshare", "sharelocation=%2Fuser1%2Fa%20b%26c%3Dd.txt"},
        {"deleteShare with an empty id", [&](ZVConnector& c) { return c.deleteShare("", out); },
         "/core/deleteshare", "shareid="},
        {"getShareForId", [&](ZVConnector& c) { return c.getShareForId("S+1", out); },
         "/core/getshareforid", "shareid=S%2B1"},
        {"getShareForPath", [&](ZVConnector& c) { return c.getShareForPath("/user1/docs", out); },
         "/core/getshareforpath", "path=%2Fuser1%2Fdocs"},
        {"setAllowPublicAccess switch", [&](ZVConnector& c) { return c.setAllowPublicAccess("S1", 1, 0, 0, 0, out); },
         "/core/setallowpublicaccess",
         "shareid=S1&allowpublicaccess=1&allowpublicupload=0&allowpublicviewonly=0&allowpublicuploadonly=0"},
        {"setAllowPublicAccess negative", [&](ZVConnector& c) { return c.setAllowPublicAccess("S1", -1, 2, 0, 1, out); },
         "/core/setallowpublicaccess",
         "shareid=S1&allowpublicaccess=-1&allowpublicupload=2&allowpublicviewonly=0&allowpublicuploadonly=1"},
        {"requestCustomShareURL",
         [&](ZVConnector& c) { return c.requestCustomShareURL("S1", "https://h/s/abc", "my link", out); },
         "/core/updatesharelink", "shareid=S1&oldsharelink=https%3A%2F%2Fh%2Fs%2Fabc&newsharelink=my%20link"},
        {"getRandomPassword", [&](ZVConnector& c) { return c.getRandomPassword(out); },
         "/core/getrandompassword", "", "GET", "/core/getrandompassword"},
        {"getSharePassword", [&](ZVConnector& c) { return c.getSharePassword("S1", out); },
         "/core/getsharepassword", "shareid=S1"},
        {"getSharedLink", [&](ZVConnector& c) { return c.getSharedLink("/user1/a b&c", link); },
         "/core/getsharedlink", "", "GET", "/core/getsharedlink?sharelocation=%2Fuser1%2Fa%20b%26c"},
        // updateShare: notify, validity and password switches.
        {"updateShare notify on, no password, no validity",
         [&](ZVConnector& c) { return c.updateShare("S1", "pw", "My Share", false, true, "100", "5", "", meta); },
         "/app/relaydeck/updateshare",
         "shareid=S1&sharename=My%20Share&hidenotifications=0&sharesizelimit=100&maxdownloads=5"},
        {"updateShare notify off, empty values still sent",
         [&](ZVConnector& c) { return c.updateShare("S1", "pw", "", false, false, "", "", "", meta); },
         "/app/relaydeck/updateshare", "shareid=S1&sharename=&hidenotifications=1&sharesizelimit=&maxdownloads="},
        {"updateShare validity keeps its raw blank",
         [&](ZVConnector& c) { return c.updateShare("S1", "pw", "n", false, true, "0", "0", "2024-03-05", meta); },
         "/app/relaydeck/updateshare",
         "shareid=S1&sharename=n&hidenotifications=0&sharesizelimit=0&maxdownloads=0"
         "&validityperiod=2024-03-05 12:00:00"},
        {"updateShare password on",
         [&](ZVConnector& c) { return c.updateShare("S1", "p&w=1", "n", true, true, "0", "0", "2024-03-05", meta); },
         "/app/relaydeck/updateshare",
         "shareid=S1&sharename=n&hidenotifications=0&sharesizelimit=0&maxdownloads=0&sharepassword=p%26w%3D1"
         "&validityperiod=2024-03-05 12:00:00"},
        {"updateShare password on but empty",
         [&](ZVConnector& c) { return c.updateShare("S1", "", "n", true, false, "0", "0", "", meta); },
         "/app/relaydeck/updateshare",
         "shareid=S1&sharename=n&hidenotifications=1&sharesizelimit=0&maxdownloads=0&sharepassword="},
        // Membership: member id first, share id second.
        {"addUserToShare", [&](ZVConnector& c) { return c.addUserToShare("S1", "ann@example.com", out); },
         "/core/addusertoshare", "userid=ann%40example.com&shareid=S1"},
        {"addGroupToShare", [&](ZVConnector& c) { return c.addGroupToShare("S1", "G 7", out); },
         "/core/addgrouptoshare", "groupid=G%207&shareid=S1"},
        {"deleteUserFromShare", [&](ZVConnector& c) { return c.deleteUserFromShare("S1", "ann", out); },
         "/core/deleteuserfromshare", "userid=ann&shareid=S1"},
        {"deleteGroupFromShare", [&](ZVConnector& c) { return c.deleteGroupFromShare("S1", "G7", out); },
         "/core/deletegroupfromshare", "groupid=G7&shareid=S1"},
        {"getUserAccessForShare", [&](ZVConnector& c) { return c.getUserAccessForShare("S/1", out, meta); },
         "/core/getuseraccessforshare", "shareid=S%2F1"},
        {"getGroupAccessForShare", [&](ZVConnector& c) { return c.getGroupAccessForShare("S1", out); },
         "/core/getgroupaccessforshare", "shareid=S1"},
        {"searchGroups", [&](ZVConnector& c) { return c.searchGroups(out); },
         "/core/searchgroups", ""},
        {"searchProfile", [&](ZVConnector& c) { return c.searchProfile("ann b", out); },
         "/core/searchprofiles", "filter=ann%20b"},
        {"getProfileSettings", [&](ZVConnector& c) { return c.getProfileSettings(out); },
         "/core/getprofilesettings", ""},
        // Permissions: share id first, then download, share, sync, write; read is never sent.
        {"setUserAccessForShare",
         [&](ZVConnector& c) { return c.setUserAccessForShare("S1", "ann@example.com", "1", "0", "1", "0", "1", out); },
         "/core/setuseraccessforshare", "shareid=S1&userid=ann%40example.com&download=1&share=1&sync=0&write=0"},
        {"setGroupAccessForShare",
         [&](ZVConnector& c) { return c.setGroupAccessForShare("S1", "G7", "0", "true", "false", "true", "false", out); },
         "/core/setgroupaccessforshare", "shareid=S1&groupid=G7&download=false&share=false&sync=true&write=true"},
    };
    // clang-format on
    auto c = signedIn();
    // Well-formed replies the result rules accept, so the wire is all that is compared.
    expectWire(*c, cases, [](const std::string&) { return zvtest::ScriptedReply{200, {}, zvtest::commandXml("1", "m")}; });
}

TEST_F(ShareRequestTest, RequestLinesNameAddressPathAndWhatIsSent) {
    RecordList out, meta;
    std::string link;
    struct Case {
        const char* label;
        Call call;
        std::string path;
        std::string line;  ///< after the base address
        Poco::Message::Priority level;
    };
    const std::vector<Case> cases = {
        {"form body", [&](ZVConnector& c) { return c.deleteShare("S 1", out); }, "/core/deleteshare",
         "/core/deleteshare shareid=S%201", Poco::Message::PRIO_TRACE},
        {"shared link: the encoded path alone", [&](ZVConnector& c) { return c.getSharedLink("/user1/a b", link); },
         "/core/getsharedlink", "/core/getsharedlink %2Fuser1%2Fa%20b", Poco::Message::PRIO_TRACE},
        {"random password: no body", [&](ZVConnector& c) { return c.getRandomPassword(out); },
         "/core/getrandompassword", "/core/getrandompassword", Poco::Message::PRIO_TRACE},
        {"share password: no body", [&](ZVConnector& c) { return c.getSharePassword("S1", out); },
         "/core/getsharepassword", "/core/getsharepassword", Poco::Message::PRIO_TRACE},
        {"groups: empty body", [&](ZVConnector& c) { return c.searchGroups(out); }, "/core/searchgroups",
         "/core/searchgroups", Poco::Message::PRIO_TRACE},
        {"profile settings: empty body", [&](ZVConnector& c) { return c.getProfileSettings(out); },
         "/core/getprofilesettings", "/core/getprofilesettings", Poco::Message::PRIO_TRACE},
        {"custom link: error level",
         [&](ZVConnector& c) { return c.requestCustomShareURL("S1", "old", "new", out); }, "/core/updatesharelink",
         "/core/updatesharelink shareid=S1&oldsharelink=old&newsharelink=new", Poco::Message::PRIO_ERROR},
    };
    auto c = signedIn();
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.label);
        server().script(tc.path, {200, {}, zvtest::commandXml("1", "m")});
        LogCapture log;
        EXPECT_TRUE(tc.call(*c));
        const std::string expected = baseUrl() + tc.line;
        int exact = 0;
        for (const auto& line : log.lines()) exact += line == expected ? 1 : 0;
        EXPECT_EQ(exact, 1) << log.all();
        EXPECT_TRUE(log.contains(expected, tc.level)) << log.all();
    }
}

TEST_F(ShareRequestTest, ReadersHandTheRecordsBackWhateverTheyHold) {
    auto c = signedIn();
    const Record old = oldRecord();

    // A quick share without a share record: true, empty list, the reason in the meta list.
    server().script("/app/relaydeck/quickshare", {200, {}, shareXml({}, {{{"message", "Sharing disabled"}}})});
    RecordList shares{old};
    RecordList meta{old};
    ASSERT_TRUE(c->quickShare("/user1/a", shares, meta));
    EXPECT_TRUE(shares.empty());
    ASSERT_EQ(meta.size(), 1u);
    EXPECT_EQ(recordValue(meta.front(), "message"), "Sharing disabled");

    server().script("/app/relaydeck/quickshare",
                    {200, {}, shareXml({{{"shareid", "S1"}, {"shareurl", "https://h/s/S1"}}, {{"shareid", "S2"}}})});
    ASSERT_TRUE(c->quickShare("/user1/a", shares, meta));
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(recordValue(shares[0], "shareurl"), "https://h/s/S1");
    EXPECT_TRUE(meta.empty());

    // Users with no meta element: the meta list comes back empty.
    server().script("/core/getuseraccessforshare",
                    {200, {}, zvtest::recordsXml("users", "user", {{{"name", "ann"}, {"write", "true"}}})});
    RecordList users{old};
    meta = {old};
    ASSERT_TRUE(c->getUserAccessForShare("S1", users, meta));
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(recordValue(users.front(), "write"), "true");
    EXPECT_TRUE(meta.empty());

    // No profile element: true and an empty list.
    RecordList profiles{old};
    server().script("/core/searchprofiles", {200, {}, zvtest::recordsXml("profiles", "profile", {})});
    ASSERT_TRUE(c->searchProfile("nobody", profiles));
    EXPECT_TRUE(profiles.empty());

    // updateShare hands back the meta records only.
    server().script("/app/relaydeck/updateshare", {200, {}, zvtest::commandXml("1", "updated")});
    meta = {old};
    ASSERT_TRUE(c->updateShare("S1", "", "n", false, true, "0", "0", "", meta));
    EXPECT_TRUE(meta.empty());
    server().script("/app/relaydeck/updateshare",
                    {200, {}, zvtest::recordsXml("commands", "command", {}, {{{"error", "Name taken"}}})});
    ASSERT_TRUE(c->updateShare("S1", "", "n", false, true, "0", "0", "", meta));
    ASSERT_EQ(meta.size(), 1u);
    EXPECT_EQ(recordValue(meta.front(), "error"), "Name taken");
}

TEST_F(ShareRequestTest, FailuresLeaveTheCallersListsAsTheyWere) {
    auto c = signedIn();
    const Record old = oldRecord();
    LogCapture log;
    struct Case {
        const char* label;
        std::string path;
        std::function<bool(RecordList&)> call;
        std::string exceptionLine;  ///< the operation's name directly followed by the display text
    };
    RecordList meta{old};
    const std::vector<Case> cases = {
        {"quickShare", "/app/relaydeck/quickshare", [&](RecordList& l) { return c->quickShare("/p", l, meta); }, "quickShare"},
        {"deleteShare", "/core/deleteshare", [&](RecordList& l) { return c->deleteShare("S1", l); }, "deleteShare"},
        {"searchGroups", "/core/searchgroups", [&](RecordList& l) { return c->searchGroups(l); }, "searchGroups"},
        {"setUserAccessForShare", "/core/setuseraccessforshare",
         [&](RecordList& l) { return c->setUserAccessForShare("S", "u", "1", "1", "1", "1", "1", l); },
         "setUserAccessForShare"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.label);
        // An error page under an error status: the status is not read, the parser fails.
        server().script(tc.path, {500, {}, NOT_XML});
        RecordList list{old};
        log.clear();
        EXPECT_FALSE(tc.call(list));
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list.front(), old);
        bool found = false;
        for (const auto& line : log.lines())
            if (line.rfind(tc.exceptionLine, 0) == 0 && line.size() > tc.exceptionLine.size() &&
                line[tc.exceptionLine.size()] != ' ')
                found = true;
        EXPECT_TRUE(found) << log.all();
    }
    ASSERT_EQ(meta.size(), 1u);
    EXPECT_EQ(meta.front(), old);
}

TEST_F(ShareRequestTest, NotSignedInSendsNothing) {
    auto c = connector(settings());
    LogCapture log;
    const Record old = std::make_shared<RecordMap>();
    RecordList list{old};
    RecordList meta{old};
    std::string link = "unchanged";
    struct Case {
        std::function<bool()> call;
        std::string errorLine;
    };
    const std::vector<Case> cases = {
        {[&] { return c->quickShare("/p", list, meta); }, "Not authenticated. Cannot Share"},
        {[&] { return c->deleteShare("S9", list); }, "Not authenticated. Cannot remove share idS9"},
        {[&] { return c->getShareForPath("/p", list); }, "Not authenticated. Cannot get share for path: /p"},
        {[&] { return c->getSharedLink("/q", link); }, "Not authenticated. Cannot get share for path: /q"},
        {[&] { return c->updateShare("S", "pw", "n", true, true, "", "", "", meta); },
         "Not authenticated. Cannot update share."},
        {[&] { return c->getUserAccessForShare("S3", list, meta); },
         "Not authenticated. Cannot get users access for share id:S3"},
        {[&] { return c->getProfileSettings(list); }, "getProfileSettingsNot authenticated."},
        {[&] { return c->addGroupToShare("S", "G", list); }, "Not authenticated. Set allow public access failed."},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.errorLine);
        EXPECT_FALSE(tc.call());
        EXPECT_TRUE(log.contains(tc.errorLine, Poco::Message::PRIO_ERROR)) << log.all();
    }
    EXPECT_TRUE(server().requests().empty());
    EXPECT_EQ(list, RecordList{old});
    EXPECT_EQ(meta, RecordList{old});
    EXPECT_EQ(link, "unchanged");
}

TEST_F(ShareRequestTest, SharedLinkNeedsExactlyOneSuccessfulRecord) {
    auto c = signedIn();
    const std::string twoRecords = zvtest::recordsXml(
        "commands", "command", {{{"result", "1"}, {"message", "a"}}, {{"result", "1"}, {"message", "b"}}});
    const std::string unexpected = "getSharedLink : Unexpected XML response. More than the expected records received!";
    struct Case {
        const char* label;
        std::string body;
        bool ok;
        std::string link;
        std::string errorLine;
    };
    const std::vector<Case> cases = {
        {"success", zvtest::commandXml("1", "https://h/s/abc"), true, "https://h/s/abc", ""},
        {"success without message", zvtest::recordsXml("c", "command", {{{"result", "1"}}}), true, "", ""},
        {"refused", zvtest::commandXml("0", "No share"), false, "before",
         "getSharedLink: Get Share Link Failed...  result=0 message: No share"},
        {"result compared exactly", zvtest::commandXml(" 1", "x"), false, "before", "result= 1 message: x"},
        {"two records", twoRecords, false, "before", unexpected},
        {"no record", zvtest::recordsXml("c", "command", {}), false, "before", unexpected},
        {"not XML", NOT_XML, false, "before", "getSharedLink"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.label);
        server().script("/core/getsharedlink", {200, {}, tc.body});
        LogCapture log;
        std::string link = "before";
        EXPECT_EQ(c->getSharedLink("/user1/a", link), tc.ok);
        EXPECT_EQ(link, tc.link);
        if (!tc.errorLine.empty()) {
            EXPECT_TRUE(log.contains(tc.errorLine, Poco::Message::PRIO_ERROR)) << log.all();
        }
    }
}

TEST_F(ShareRequestTest, NoSharePasswordReachesTheLogInClear) {
    auto c = signedIn();
    LogCapture log;
    RecordList list;
    RecordList meta;

    // The quick-share reply is logged at trace level only, with its password elements masked.
    server().script("/app/relaydeck/quickshare",
                    {200, {}, shareXml({{{"shareid", "S1"}, {"sharepassword", "hunter2&x"}, {"sharename", "docs"}}})});
    ASSERT_TRUE(c->quickShare("/user1/docs", list, meta));
    EXPECT_EQ(recordValue(list.front(), "sharepassword"), "hunter2&x");  // the caller still gets it
    EXPECT_TRUE(log.contains("quickShare : ", Poco::Message::PRIO_TRACE)) << log.all();
    EXPECT_TRUE(log.contains("<sharepassword>*********</sharepassword>", Poco::Message::PRIO_TRACE)) << log.all();
    EXPECT_TRUE(log.contains("<sharename>docs</sharename>", Poco::Message::PRIO_TRACE)) << log.all();
    EXPECT_FALSE(log.contains("quickShare : ", Poco::Message::PRIO_INFORMATION));

    // updateShare: the server gets the password, the request line and the record dump do not,
    // whatever the case of the key.
    server().script("/app/relaydeck/updateshare",
                    {200, {}, zvtest::recordsXml("c", "command",
                                                 {{{"result", "1"}, {"sharepassword", "hunter2&x"},
                                                   {"SharePassword", "hunter2-mixed"}}},
                                                 {{{"password", "hunter2&x"}, {"PASSWORD", "hunter2-upper"}}})});
    ASSERT_TRUE(c->updateShare("S1", "hunter2&x", "docs", true, true, "0", "0", "", meta));
    for (const char* key : {"sharepassword", "SharePassword", "password", "PASSWORD"})
        EXPECT_TRUE(log.contains(std::string(key) + " : *********", Poco::Message::PRIO_DEBUG)) << key << log.all();
    EXPECT_EQ(onlyRequest("/app/relaydeck/updateshare").formValue("sharepassword"), "hunter2&x");
    EXPECT_TRUE(log.contains(baseUrl() + "/app/relaydeck/updateshare shareid=S1&sharename=docs&hidenotifications=0"
                             "&sharesizelimit=0&maxdownloads=0&sharepassword=*********",
                             Poco::Message::PRIO_TRACE))
        << log.all();

    // The share's password comes back as the message; it is handed over, not logged.
    server().script("/core/getsharepassword", {200, {}, zvtest::commandXml("1", "hunter2&x")});
    ASSERT_TRUE(c->getSharePassword("S1", list));
    EXPECT_EQ(recordValue(list.front(), "message"), "hunter2&x");
    EXPECT_TRUE(log.contains("200 OK", Poco::Message::PRIO_TRACE)) << log.all();

    // A proposed password is handed over the same way.
    server().script("/core/getrandompassword", {200, {}, zvtest::commandXml("1", "hunter2-proposal")});
    ASSERT_TRUE(c->getRandomPassword(list));
    EXPECT_EQ(recordValue(list.front(), "message"), "hunter2-proposal");

    EXPECT_FALSE(log.contains("hunter2")) << log.all();
}

TEST_F(ShareRequestTest, QuickShareReplyLineMasksEveryFormOfPassword) {
    auto c = signedIn();
    struct Case {
        const char* label;
        std::string reply;
        bool parses;
    };
    const std::string head = "<shares><share><shareid>S1</shareid>";
    const std::vector<Case> cases = {
        {"element named exactly password", head + "<password>hunter2</password></share></shares>", true},
        {"capitals and an attribute", head + "<SharePassword kind=\"x\">hunter2</SharePassword></share></shares>", true},
        {"CDATA holding markup", head + "<password><![CDATA[hun<ter2>]]></password></share></shares>", true},
        {"blank before the end tag's bracket", head + "<password>hunter2</password ></share></shares>", true},
        {"empty element first, value later", head + "<password/><sharepassword>hunter2</sharepassword></share></shares>",
         true},
        {"reply cut off inside the password", head + "<sharepassword>hunter2", false},
        // Shapes that hide where the element ends: each is masked to the end of the text.
        {"\"/>\" inside an attribute value", head + "<password note=\"a/>b\">hunter2</password></share></shares>", true},
        {"\">\" inside a single-quoted value", head + "<password note='>'>hunter2</password></share></shares>", true},
        {"comment holding the end tag", head + "<password>hun<!-- </password> -->ter2</password></share></shares>", true},
        {"CDATA holding the end tag", head + "<password><![CDATA[</password>]]>hunter2</password></share></shares>",
         true},
        {"instruction holding the end tag", head + "<password><?x </password> ?>hunter2</password></share></shares>",
         true},
        {"nested password elements", head + "<password><password>x</password>hunter2</password></share></shares>",
         true},
        {"longer end tag first", head + "<password>x</passwords >hunter2</password></share></shares>", false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.label);
        server().script("/app/relaydeck/quickshare", {200, {}, tc.reply});
        LogCapture log;
        RecordList shares, meta;
        EXPECT_EQ(c->quickShare("/user1/docs", shares, meta), tc.parses);
        EXPECT_TRUE(log.contains("quickShare : " + head, Poco::Message::PRIO_TRACE)) << log.all();
        EXPECT_FALSE(log.contains("hunter2")) << log.all();
        EXPECT_FALSE(log.contains("ter2")) << log.all();
    }
}
