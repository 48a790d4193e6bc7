// The sharing controller against the stand-in server over real HTTP: sign-in, the share
// lifecycle, settings, links, members, refusals and hostile replies.

#include "sharing/SharingController.h"

#include "support/LogCapture.h"
#include "support/SharingTestEnv.h"

#include <gtest/gtest.h>

using namespace Zarvex;
using zvtest::Fields;

namespace {

Record record(std::initializer_list<std::pair<const std::string, std::string>> values) {
    auto r = std::make_shared<RecordMap>();
    for (const auto& v : values) (*r)[v.first] = v.second;
    return r;
}

class ControllerTest : public zvtest::SharingFixture {
protected:
    void SetUp() override {
        SharingFixture::SetUp();
        ASSERT_TRUE(controller.initializeConnection(settings(), "ZarvexDrive", {}));
    }
    /// Shares path and answers the new share's id.
    std::string share(const std::string& path) {
        std::string error;
        EXPECT_TRUE(controller.quickshare(path, error)) << error;
        return controller.getShareId();
    }
    SharingController controller;
};

}  // namespace

TEST_F(ControllerTest, FailedSignInFailsEveryOperationWithoutAShareRequest) {
    SharingController c;
    std::string reason = "untouched";
    EXPECT_FALSE(c.initializeConnection(settings("user1", "wrong"), "ZarvexDrive", {}, reason));
    EXPECT_EQ(reason, "untouched");  // a plain refusal has no reason of ours
    server().clearRequests();

    std::string error, text, other;
    RecordList list;
    std::list<std::string> entries;
    bool flag = false;
    EXPECT_FALSE(c.quickshare("/user1/report.txt", error));
    EXPECT_FALSE(c.getShareForPath("/user1/report.txt"));
    EXPECT_FALSE(c.getShareData());
    EXPECT_FALSE(c.removeShare());
    EXPECT_FALSE(c.setSharePublic(true, error));
    EXPECT_EQ(error, "User not authenticated");
    EXPECT_FALSE(c.setAllowPublicAccess(1, 0, 0, 0, error));
    EXPECT_EQ(error, "User not authenticated!");
    EXPECT_FALSE(c.getRandomPassword(text));
    EXPECT_FALSE(c.getPasswordForShare(text));
    EXPECT_FALSE(c.updateShareSettings("pw", "n", true, true, "0", "0", error));
    EXPECT_FALSE(c.setCustomShareURL("urlx", error));
    EXPECT_FALSE(c.sendShareToEmail("a", "b@example.com", "m", "a@example.com", "", error));
    EXPECT_EQ(error, "User not authenticated.");
    EXPECT_FALSE(c.getUserNameAndUserEmail(text, other, error));
    EXPECT_EQ(error, "User not authenticated");
    EXPECT_FALSE(c.getUserPermissionData(list));
    EXPECT_FALSE(c.getGroupAccessForShare(list));
    EXPECT_FALSE(c.getGroups(list));
    EXPECT_FALSE(c.searchProfiles("user", entries));
    EXPECT_FALSE(c.isUserProfilePresent("user"));
    EXPECT_FALSE(c.addUserToShare("a@example.com", error));
    EXPECT_FALSE(c.addGroupToShare("1"));
    EXPECT_FALSE(c.removeUserFromShare("a@example.com"));
    EXPECT_FALSE(c.removeGroupFromShare("1"));
    EXPECT_FALSE(c.setUserPermissions("a", "true", "true", "true", "true", "true", error));
    EXPECT_FALSE(c.setGroupPermissions("1", "true", "true", "true", "true", "true", error));
    EXPECT_FALSE(c.isPasswordProtected(flag));
    EXPECT_EQ(c.getShareId(), SHARE_NOT_FOUND);
    EXPECT_TRUE(shareRequests().empty()) << shareRequests().front().path;
}

TEST_F(ControllerTest, SignInFailuresHandOutTheirReason) {
    zvtest::Account twoFactor = zvtest::testServerAccount("user3", "pw3", "user3@example.com");
    twoFactor.twoFactorCode = "123456";
    server().addAccount(twoFactor);
    SharingController c;
    std::string reason;
    EXPECT_FALSE(c.initializeConnection(settings("user3", "pw3"), "", {}, reason));
    EXPECT_EQ(reason, ": 2FA Code required to proceed. Please restart the application and enter 2FA code");
}

TEST_F(ControllerTest, NoShareLoadedSendsNoShareRequest) {
    server().clearRequests();
    std::string error = "kept", text;
    RecordList list;
    EXPECT_FALSE(controller.removeShare());
    EXPECT_FALSE(controller.getShareData());
    EXPECT_FALSE(controller.setSharePublic(true, error));
    EXPECT_FALSE(controller.setAllowPublicAccess(1, 0, 0, 0, error));
    EXPECT_FALSE(controller.getPasswordForShare(text));
    EXPECT_FALSE(controller.updateShareSettings("", "n", false, true, "0", "0", error));
    EXPECT_FALSE(controller.setCustomShareURL("urlx", error));
    EXPECT_FALSE(controller.sendShareToEmail("a", "b@example.com", "m", "", "", error));
    EXPECT_FALSE(controller.getUserPermissionData(list));
    EXPECT_FALSE(controller.getGroupAccessForShare(list));
    EXPECT_FALSE(controller.addUserToShare("a@example.com", error));
    EXPECT_FALSE(controller.addGroupToShare("1"));
    EXPECT_FALSE(controller.removeUserFromShare("a@example.com"));
    EXPECT_FALSE(controller.removeGroupFromShare("1"));
    EXPECT_FALSE(controller.setUserPermissions("a", "true", "true", "true", "true", "true", error));
    EXPECT_FALSE(controller.setGroupPermissions("1", "true", "true", "true", "true", "true", error));
    EXPECT_EQ(error, "kept");
    for (const auto& r : server().requests()) EXPECT_EQ(r.body.find("not found"), std::string::npos) << r.path;
    EXPECT_TRUE(shareRequests().empty());
}

TEST(ControllerReplies, CommandRepliesAndMetaErrors) {
    struct Case {
        const char* name;
        RecordList reply;
        bool understood;
        bool result;
        const char* message;
    };
    const Case cases[] = {
        {"empty", {}, false, false, "before"},
        {"no result", {record({{"message", "m"}})}, false, false, "before"},
        {"1 without message", {record({{"result", "1"}})}, true, true, ""},
        {"1 with message, later records ignored", {record({{"result", "1"}, {"message", "ok"}}), record({{"result", "0"}})},
         true, true, "ok"},
        {"0", {record({{"result", "0"}, {"message", "no"}})}, true, false, "no"},
        {"2", {record({{"result", "2"}, {"message", "odd"}})}, false, false, "before"},
        {"empty result", {record({{"result", ""}})}, false, false, "before"},
    };
    SharingController c;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        bool result = false;
        std::string message = "before";
        EXPECT_EQ(c.parseCommandResult(tc.reply, result, message), tc.understood);
        EXPECT_EQ(result, tc.result);
        EXPECT_EQ(message, tc.message);
    }
    std::string error = "before";
    EXPECT_FALSE(c.checkForErrorinResponse({}, error));
    EXPECT_FALSE(c.checkForErrorinResponse({record({{"total", "1"}})}, error));
    EXPECT_EQ(error, "before");
    EXPECT_TRUE(c.checkForErrorinResponse({record({{"error", "Bad date"}})}, error));
    EXPECT_EQ(error, "Bad date");
}

TEST_F(ControllerTest, CompletionEntriesAndWhatAPickAdds) {
    EXPECT_EQ(SharingController::completionEntry(*record({{"emailid", "a@b.com"}, {"userid", "ann"}})),
              "a@b.com ( ann )");
    EXPECT_EQ(SharingController::completionEntry(*record({{"userid", "ann"}})), "( ann )");
    EXPECT_EQ(SharingController::completionEntry(*record({{"emailid", "a@b.com"}})), "a@b.com ");

    // Without completions only a typed address counts; it ends in letters, at least two (the dot
    // before them matches any character, so seven letters pass too).
    struct Typed {
        const char* text;
        bool accepted;
    };
    for (const Typed& t : {Typed{"ann@example.com", true}, Typed{"ANN@EXAMPLE.COM", true}, Typed{"a@b.c", false},
                           Typed{"a@b.cd", true}, Typed{"a@b.abcdef", true}, Typed{"a@b.abcdefg", true},
                           Typed{"a@b.c0m", false}, Typed{"ann", false}, Typed{"( ann )", false}}) {
        SCOPED_TRACE(t.text);
        std::string id = "none";
        EXPECT_EQ(controller.getUserIdFromSelectedCompletion(t.text, id), t.accepted);
        EXPECT_EQ(id, t.accepted ? t.text : "none");
    }

    std::list<std::string> entries = {"kept"};
    ASSERT_TRUE(controller.searchProfiles("user", entries));
    EXPECT_EQ(entries, (std::list<std::string>{"kept", "user1@example.com ( user1 )", "user2@example.com ( user2 )"}));
    std::string id;
    EXPECT_TRUE(controller.getUserIdFromSelectedCompletion("user2@example.com ( user2 )", id));
    EXPECT_EQ(id, "user2@example.com");
    // After a search, a typed address that was not offered is refused.
    id = "none";
    EXPECT_FALSE(controller.getUserIdFromSelectedCompletion("ann@example.com", id));
    EXPECT_FALSE(controller.getUserIdFromSelectedCompletion("user2@example.com ( user2", id));
    EXPECT_EQ(id, "none");
    EXPECT_TRUE(controller.isUserProfilePresent("user2"));
    EXPECT_FALSE(controller.isUserProfilePresent("nobody"));

    // A search that finds nothing leaves no completions: typed addresses count again.
    entries.clear();
    ASSERT_TRUE(controller.searchProfiles("nobody", entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_TRUE(controller.getUserIdFromSelectedCompletion("ann@example.com", id));
}

TEST_F(ControllerTest, QuickShareCreatesOrReturnsTheShareAndReadsIt) {
    ASSERT_TRUE(controller.getShareForPath("/user1/docs"));
    EXPECT_EQ(controller.getShareId(), SHARE_NOT_FOUND);

    const std::string id = share("/user1/docs");
    ASSERT_NE(id, SHARE_NOT_FOUND);
    EXPECT_EQ(server().shares().size(), 1u);
    EXPECT_EQ(controller.getShareURL(), baseUrl() + "/url/" + id);
    EXPECT_EQ(controller.getShareLocation(), "/user1/docs");
    EXPECT_EQ(controller.getSharedObjName(), "docs");
    EXPECT_TRUE(controller.isDirectory());
    bool flag = true;
    ASSERT_TRUE(controller.isPasswordProtected(flag));
    EXPECT_FALSE(flag);
    ASSERT_TRUE(controller.areEmailNotificationsEnabled(flag));
    EXPECT_TRUE(flag);
    int access = -1, upload = -1, viewOnly = -1, uploadOnly = -1;
    ASSERT_TRUE(controller.getPublicShareAccess(access, upload, viewOnly, uploadOnly));
    EXPECT_EQ((std::vector<int>{access, upload, viewOnly, uploadOnly}), (std::vector<int>{1, 0, 0, 0}));
    EXPECT_EQ(controller.getDateString(), SHARE_NOT_FOUND);  // no expiry

    // The same path again returns the share; the lookup finds it too.
    EXPECT_EQ(share("/user1/docs"), id);
    ASSERT_TRUE(controller.getShareForPath("/user1/docs"));
    EXPECT_EQ(controller.getShareId(), id);
    EXPECT_EQ(server().shares().size(), 1u);

    std::string error;
    EXPECT_FALSE(controller.quickshare("/user1/missing.txt", error));
    EXPECT_EQ(error, "No such file or folder");
    EXPECT_EQ(controller.getShareId(), SHARE_NOT_FOUND);
}

TEST_F(ControllerTest, SavingSettingsReachesTheStore) {
    const std::string id = share("/user1/report.txt");
    EXPECT_FALSE(controller.isDirectory());
    std::string error;
    controller.setParsedExpiryDate("2030-06-15");
    ASSERT_TRUE(controller.updateShareSettings("S3cret-pw", "Quarterly", true, false, "5000", "7", error)) << error;
    zvtest::StoredShare stored = server().share(id);
    EXPECT_EQ(stored.password, "S3cret-pw");
    EXPECT_EQ(stored.value("ispublicsecure"), "1");
    EXPECT_EQ(stored.value("sharename"), "Quarterly");
    EXPECT_EQ(stored.value("hidenotifications"), "1");
    EXPECT_EQ(stored.value("sharesizelimit"), "5000");
    EXPECT_EQ(stored.value("maxdownloads"), "7");
    EXPECT_EQ(stored.value("validityperiod"), "2030-06-15 12:00:00");
    // The controller reloaded the share.
    EXPECT_EQ(controller.getShareName(), "Quarterly");
    EXPECT_EQ(controller.getDateString(), "2030-06-15");
    std::string password;
    ASSERT_TRUE(controller.getPasswordForShare(password));
    EXPECT_EQ(password, "S3cret-pw");

    // Not protected: no password goes out, whatever is typed; an empty date ends the expiry.
    controller.setParsedExpiryDate("");
    ASSERT_TRUE(controller.updateShareSettings("ignored", "Quarterly", false, true, "0", "0", error)) << error;
    stored = server().share(id);
    EXPECT_EQ(stored.password, "");
    EXPECT_EQ(stored.value("ispublicsecure"), "0");
    EXPECT_EQ(stored.value("hidenotifications"), "0");
    EXPECT_EQ(stored.value("validityperiod"), "");
    EXPECT_EQ(server().requests("/app/relaydeck/updateshare").back().formValue("sharepassword"), "");
    EXPECT_EQ(server().requests("/app/relaydeck/updateshare").back().body.find("sharepassword"), std::string::npos);

    // A date the server refuses: its text, the store unchanged.
    controller.setParsedExpiryDate("2030-13-45");
    EXPECT_FALSE(controller.updateShareSettings("", "Other", false, true, "0", "0", error));
    EXPECT_EQ(error, "Invalid expiry date");
    EXPECT_EQ(server().share(id).value("sharename"), "Quarterly");
}

TEST_F(ControllerTest, PublicAccessAndLinks) {
    const std::string id = share("/user1/docs");
    std::string error;
    ASSERT_TRUE(controller.setAllowPublicAccess(1, 0, 1, 0, error)) << error;
    EXPECT_EQ(server().share(id).value("allowpublicviewonly"), "1");
    ASSERT_TRUE(controller.setSharePublic(false, error));
    EXPECT_EQ(server().share(id).value("allowpublicaccess"), "0");
    EXPECT_EQ(server().share(id).value("allowpublicviewonly"), "0");
    EXPECT_FALSE(controller.setAllowPublicAccess(2, 0, 0, 0, error));  // the server refuses
    EXPECT_EQ(error, "Invalid value for allowpublicaccess");

    // The old link is "url" + the part after the last "/".
    server().setShareValue(id, "shareurl", baseUrl() + "/url/abc");
    ASSERT_TRUE(controller.getShareData());
    ASSERT_TRUE(controller.setCustomShareURL("urlmine", error)) << error;
    EXPECT_EQ(server().requests("/core/updatesharelink").back().formValue("oldsharelink"), "urlabc");
    EXPECT_EQ(server().share(id).value("shareurl"), baseUrl() + "/url/mine");
    // Not reloaded by itself: the caller reloads.
    EXPECT_EQ(controller.getShareURL(), baseUrl() + "/url/abc");
    ASSERT_TRUE(controller.getShareData());

    // A link taken by another share is refused with the server's text.
    share("/user1/report.txt");
    EXPECT_FALSE(controller.setCustomShareURL("urlmine", error));
    EXPECT_EQ(error, "The link is already in use");

    server().setShareValue(controller.getShareId(), "shareurl", "abc");
    ASSERT_TRUE(controller.getShareData());
    EXPECT_TRUE(controller.setCustomShareURL("urlnew", error)) << error;
    EXPECT_EQ(server().requests("/core/updatesharelink").back().formValue("oldsharelink"), "urlabc");
}

TEST_F(ControllerTest, RemovalCountsOnlyWhenTheServerConfirms) {
    const std::string id = share("/user1/docs");
    server().script("/core/deleteshare", {200, {}, zvtest::commandXml("0", "Share is locked")});
    EXPECT_FALSE(controller.removeShare());
    EXPECT_EQ(controller.getShareId(), id);
    EXPECT_EQ(server().shares().size(), 1u);
    server().clearScripts();

    ASSERT_TRUE(controller.removeShare());
    EXPECT_EQ(controller.getShareId(), SHARE_NOT_FOUND);
    EXPECT_TRUE(server().shares().empty());
}

TEST_F(ControllerTest, MembersAndTheirPermissions) {
    const std::string first = share("/user1/docs");
    server().setGroups({{{"groupid", "7"}, {"groupname", "Staff"}}});
    std::string error;
    ASSERT_TRUE(controller.addUserToShare("user2@example.com", error)) << error;
    EXPECT_FALSE(controller.addUserToShare("user2@example.com", error));
    EXPECT_EQ(error, "Already a member of the share");
    ASSERT_TRUE(controller.addGroupToShare("7"));
    EXPECT_FALSE(controller.addGroupToShare("8"));

    RecordList users, groups;
    ASSERT_TRUE(controller.getUserPermissionData(users));
    ASSERT_EQ(users.size(), 1u);
    EXPECT_TRUE(controller.isSharePublic());
    ASSERT_TRUE(controller.getGroupAccessForShare(groups));
    ASSERT_EQ(groups.size(), 1u);
    std::map<std::string, std::string> user, group;
    EXPECT_FALSE(controller.tryGetUserAtIndex(-1, user));
    EXPECT_FALSE(controller.tryGetUserAtIndex(1, user));
    EXPECT_TRUE(user.empty());
    ASSERT_TRUE(controller.tryGetUserAtIndex(0, user));
    EXPECT_EQ(user["name"], "user2@example.com");
    ASSERT_TRUE(controller.tryGetGroupAtIndex(0, group));
    EXPECT_EQ(group["groupname"], "Staff");

    ASSERT_TRUE(controller.setUserPermissions(user["name"], "false", "true", "false", "true", "false", error)) << error;
    const zvtest::StoredShare stored = server().share(first);
    EXPECT_EQ(stored.users[0], (Fields{{"name", "user2@example.com"}, {"read", "true"}, {"write", "true"},
                                       {"share", "false"}, {"sync", "true"}, {"download", "false"}}));
    EXPECT_FALSE(controller.setUserPermissions("stranger@example.com", "true", "true", "true", "true", "true", error));
    EXPECT_EQ(error, "Not a member of the share");
    EXPECT_FALSE(controller.setGroupPermissions("7", "true", "maybe", "true", "true", "true", error));
    EXPECT_EQ(error, "Invalid value for write");

    // Another share empties the lists of the previous one.
    share("/user1/report.txt");
    EXPECT_FALSE(controller.tryGetUserAtIndex(0, user));
    EXPECT_FALSE(controller.tryGetGroupAtIndex(0, group));
    EXPECT_FALSE(controller.isSharePublic());

    ASSERT_TRUE(controller.getShareForPath("/user1/docs"));
    EXPECT_TRUE(controller.removeUserFromShare("user2@example.com"));
    EXPECT_FALSE(controller.removeUserFromShare("user2@example.com"));
    EXPECT_TRUE(controller.removeGroupFromShare("7"));
    EXPECT_TRUE(server().share(first).users.empty());
    EXPECT_TRUE(server().share(first).groups.empty());

    RecordList all;
    ASSERT_TRUE(controller.getGroups(all));
    ASSERT_EQ(all.size(), 1u);
    std::string name, email;
    ASSERT_TRUE(controller.getUserNameAndUserEmail(name, email, error));
    EXPECT_EQ(name, "User One");
    EXPECT_EQ(email, "user1@example.com");
}

TEST_F(ControllerTest, HostileShareRepliesGiveNotFoundOrFalse) {
    auto shareReply = [](const std::vector<Fields>& shares) {
        return zvtest::ScriptedReply{200, {}, zvtest::recordsXml("shares", "share", shares)};
    };
    // Missing keys.
    server().script("/core/getshareforpath", shareReply({{{"shareid", "9"}}}));
    ASSERT_TRUE(controller.getShareForPath("/user1/docs"));
    EXPECT_EQ(controller.getShareURL(), SHARE_NOT_FOUND);
    EXPECT_EQ(controller.getShareName(), SHARE_NOT_FOUND);
    EXPECT_FALSE(controller.isDirectory());
    bool flag = true;
    EXPECT_FALSE(controller.isPasswordProtected(flag));
    EXPECT_FALSE(controller.areEmailNotificationsEnabled(flag));
    EXPECT_TRUE(flag);
    std::string limit = "kept", count = "kept";
    EXPECT_FALSE(controller.getUploadSizeLimit(limit));
    EXPECT_FALSE(controller.getRestrictDownloadsParameters(limit, count));
    EXPECT_EQ(limit, "kept");
    int access = 5, upload = 5, viewOnly = 5, uploadOnly = 5;
    EXPECT_TRUE(controller.getPublicShareAccess(access, upload, viewOnly, uploadOnly));
    EXPECT_EQ(access, 5);

    // Non-numeric and out-of-range flags stop the read; values read before stay.
    struct FlagCase {
        const char* upload;
        bool ok;
    };
    for (const FlagCase& fc : {FlagCase{"x1", false}, FlagCase{"", false}, FlagCase{"99999", false},
                               FlagCase{"+1", true}, FlagCase{"-1", true}}) {
        SCOPED_TRACE(fc.upload);
        server().script("/core/getshareforpath",
                        shareReply({{{"shareid", "9"}, {"allowpublicaccess", "1"}, {"allowpublicupload", fc.upload}}}));
        ASSERT_TRUE(controller.getShareForPath("/user1/docs"));
        access = upload = 7;
        EXPECT_EQ(controller.getPublicShareAccess(access, upload, viewOnly, uploadOnly), fc.ok);
        EXPECT_EQ(access, 1);
        if (fc.ok) {
            EXPECT_EQ(upload, std::stoi(fc.upload));
        }
    }

    // Two shares: the first is the share.
    server().script("/core/getshareforpath", shareReply({{{"shareid", "1"}, {"validityperiod", "2024-05-01"}},
                                                          {{"shareid", "2"}, {"validityperiod", "2024-05-01 1"}}}));
    ASSERT_TRUE(controller.getShareForPath("/user1/docs"));
    EXPECT_EQ(controller.getShareId(), "1");
    EXPECT_EQ(controller.getDateString(), SHARE_NOT_FOUND);  // no blank in it

    // A reply that does not parse fails the lookup.
    server().script("/core/getshareforpath", {200, {}, "<shares><share><shareid>1"});
    EXPECT_FALSE(controller.getShareForPath("/user1/docs"));
}

TEST_F(ControllerTest, NoPasswordReachesALogLine) {
    zvtest::LogCapture log;
    share("/user1/report.txt");
    std::string error, password, proposal;
    ASSERT_TRUE(controller.updateShareSettings("Hush-Pw-4711", "n", true, true, "0", "0", error)) << error;
    ASSERT_TRUE(controller.getPasswordForShare(password));
    EXPECT_EQ(password, "Hush-Pw-4711");
    ASSERT_TRUE(controller.getRandomPassword(proposal));
    ASSERT_FALSE(proposal.empty());
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.text.find("Hush-Pw-4711"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find(proposal), std::string::npos) << line.text;
    }
}
