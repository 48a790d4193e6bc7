// E-mail, invitation and version requests against the stand-in server: exact bodies, the result
// rules, and what a version download leaves on disk.

#include "support/ConnectorRequestTables.h"

#include <Poco/File.h>

#include <functional>
#include <string>
#include <vector>

using namespace Zarvex;
using namespace zvconn;

namespace {

class MailVersionTest : public RequestTableFixture {
protected:
    std::string localFile(const std::string& name) const { return (tempDir().path() / name).string(); }
};

std::string emailStatus(const std::vector<zvtest::Fields>& records) {
    return zvtest::recordsXml("emails", "emailstatus", records);
}

using zvtest::readWholeFile;
using zvtest::writeWholeFile;

}  // namespace

TEST_F(MailVersionTest, BodiesCarryTypedTextUnchanged) {
    const std::string typed = "Hi & welcome: a=b + 100% off\nsecond line\r\nthird";
    const std::string typedWire = "Hi%20%26%20welcome%3A%20a%3Db%20%2B%20100%25%20off%0Asecond%20line%0D%0Athird";
    std::string error;
    RecordList meta, versions;
    const std::vector<WireCase> cases = {
        {"sendEmail",
         [&](ZVConnector& c) {
             return c.sendEmail("Ann B", "x@example.com", typed, "Re: 1+1=2", "", "S1", "ann@example.com", error);
         },
         "/core/sendemail",
         "from=Ann%20B&toemailid=x%40example.com&message=" + typedWire +
             "&subject=Re%3A%201%2B1%3D2&userid=&publicshare=S1&replyto=ann%40example.com"},
        {"sendShareToEmail, several recipients in one field",
         [&](ZVConnector& c) {
             return c.sendShareToEmail("Ann", "x@example.com,y@example.com", "Docs", "/user1/docs", "https://h/s/1",
                                       typed, "S1", "ann@example.com", "u1", error);
         },
         "/core/sendsharetoemail",
         "from=Ann&toemailid=x%40example.com%2Cy%40example.com&sharename=Docs&sharelocation=%2Fuser1%2Fdocs"
         "&url=https%3A%2F%2Fh%2Fs%2F1&message=" + typedWire + "&publicshare=S1&replyto=ann%40example.com&userid=u1"},
        {"createProfileOnInvite", [&](ZVConnector& c) { return c.createProfileOnInvite("new+1@example.com", error); },
         "/core/createprofileoninvite", "email=new%2B1%40example.com"},
        {"getVersions", [&](ZVConnector& c) { return c.getVersions("/user1/a&b", "c=d+%.txt", meta, versions, error); },
         "/core/getversions", "filepath=%2Fuser1%2Fa%26b&filename=c%3Dd%2B%25.txt"},
        {"deleteVersion", [&](ZVConnector& c) { return c.deleteVersion("/user1/f", "a b.txt", "v-17", error); },
         "/core/deleteversion", "filepath=%2Fuser1%2Ff&filename=a%20b.txt&fileid=v-17"},
        {"makeFileVersionLive", [&](ZVConnector& c) { return c.makeFileVersionLive("/user1/f", "a.txt", "17", error); },
         "/core/makeversionlive", "filepath=%2Fuser1%2Ff&filename=a.txt&fileid=17"},
    };
    auto c = signedIn();
    // Accepting replies, so only the wire is compared.
    expectWire(*c, cases, [](const std::string& path) {
        const bool mail = path == "/core/sendemail" || path == "/core/sendsharetoemail";
        return zvtest::ScriptedReply{200, {}, mail ? emailStatus({{{"status", "1"}}}) : zvtest::commandXml("1")};
    });
    EXPECT_EQ(error, "") << error;
    // The server decodes exactly what was typed.
    server().script("/core/sendemail", {200, {}, emailStatus({{{"status", "1"}}})});
    ASSERT_TRUE(c->sendEmail("Ann B", "x@example.com", typed, "Re: 1+1=2", "", "S1", "ann@example.com", error));
    EXPECT_EQ(onlyRequest("/core/sendemail").formValue("message"), typed);
}

TEST_F(MailVersionTest, MailResultRule) {
    struct Case {
        const char* label;
        std::string body;
        bool ok;
        std::string error;
        bool elapsedForTimed;  ///< sendEmail writes the line; sendShareToEmail never does
    };
    const std::vector<Case> cases = {
        {"sent", emailStatus({{{"status", "1"}}}), true, "untouched", false},
        {"refused with reason", emailStatus({{{"status", "0"}, {"reason", "Mailbox full"}}}), false, "Mailbox full", true},
        {"refused without reason", emailStatus({{{"status", "2"}}}), false, "", true},
        {"two records", emailStatus({{{"status", "1"}}, {{"status", "1"}}}), false, "untouched", true},
        {"no record", emailStatus({}), false, "untouched", true},
    };
    auto c = signedIn();
    LogCapture log;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.label);
        server().script("/core/sendemail", {200, {}, tc.body});
        server().script("/core/sendsharetoemail", {200, {}, tc.body});
        log.clear();
        std::string error = "untouched";
        EXPECT_EQ(c->sendEmail("A", "x@example.com", "m", "s", "", "S1", "a@example.com", error), tc.ok);
        EXPECT_EQ(error, tc.error);
        EXPECT_EQ(log.contains("sendEmail :  Elapsed time = ", Poco::Message::PRIO_INFORMATION), tc.elapsedForTimed);
        EXPECT_EQ(log.contains("Email sent to new user x@example.com successfully!", Poco::Message::PRIO_TRACE), tc.ok);

        error = "untouched";
        EXPECT_EQ(c->sendShareToEmail("A", "y@example.com", "n", "/l", "u", "m", "S1", "a@example.com", "", error),
                  tc.ok);
        EXPECT_EQ(error, tc.error);
        EXPECT_FALSE(log.contains("sendShareToEmail :  Elapsed time"));
    }

    // Not XML: the exception text names the recipient, then the display text.
    server().script("/core/sendemail", {500, {}, NOT_XML});
    std::string error;
    EXPECT_FALSE(c->sendEmail("A", "x@example.com", "m", "s", "", "S1", "a@example.com", error));
    EXPECT_EQ(error.rfind("Failed to send email to new user : x@example.com", 0), 0u) << error;
    EXPECT_GT(error.size(), std::string("Failed to send email to new user : x@example.com").size());
}

TEST_F(MailVersionTest, ProfileOnInviteResultRule) {
    auto c = signedIn();
    LogCapture log;
    std::string error = "untouched";
    server().script("/core/createprofileoninvite", {200, {}, zvtest::commandXml("1")});
    EXPECT_TRUE(c->createProfileOnInvite("new@example.com", error));
    EXPECT_EQ(error, "untouched");
    EXPECT_TRUE(log.contains("New user profile created successfully for : new@example.com", Poco::Message::PRIO_TRACE));
    EXPECT_FALSE(log.contains("Elapsed time"));

    server().script("/core/createprofileoninvite", {200, {}, zvtest::commandXml("0", "Domain not allowed")});
    EXPECT_FALSE(c->createProfileOnInvite("new@example.com", error));
    EXPECT_EQ(error, "Domain not allowed");
    EXPECT_EQ(c->getLastError(), "");  // the dialog shows the error text; the last error stays
    EXPECT_TRUE(log.contains("createProfileOnInvite :  Elapsed time = ", Poco::Message::PRIO_INFORMATION));

    server().script("/core/createprofileoninvite", {500, {}, NOT_XML});
    EXPECT_FALSE(c->createProfileOnInvite("new@example.com", error));
    EXPECT_EQ(error.rfind("Failed to send email to new user : new@example.com", 0), 0u) << error;

    // Not signed in: nothing sent, no elapsed-time line.
    auto anonymous = connector(settings());
    log.clear();
    server().clearRequests();
    EXPECT_FALSE(anonymous->createProfileOnInvite("new@example.com", error));
    EXPECT_EQ(error, "Failed: No Authentication to send request for creating user profile");
    EXPECT_FALSE(anonymous->sendEmail("A", "x@example.com", "m", "s", "", "S1", "a@example.com", error));
    EXPECT_EQ(error, "Failed: No Authentication to send email");
    EXPECT_FALSE(anonymous->sendShareToEmail("A", "x", "n", "l", "u", "m", "S", "r", "", error));
    EXPECT_TRUE(log.contains("sendShareToEmailNot authenticated. Cannot send email", Poco::Message::PRIO_ERROR));
    EXPECT_FALSE(log.contains("Elapsed time"));
    EXPECT_TRUE(server().requests().empty());
}

TEST_F(MailVersionTest, VersionListReplacesBothListsOrLeavesThem) {
    auto c = signedIn();
    std::string error = "untouched";
    RecordList meta{oldRecord(), oldRecord()}, versions{oldRecord()};

    server().script("/core/getversions",
                    {200, {}, zvtest::recordsXml("versions", "version",
                                                 {{{"versionnumber", "2"}, {"fileid", "f2"}}, {{"versionnumber", "1"}}},
                                                 {{{"total", "2"}}})});
    ASSERT_TRUE(c->getVersions("/user1", "a.txt", meta, versions, error));
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(recordValue(versions.front(), "fileid"), "f2");
    ASSERT_EQ(meta.size(), 1u);

    server().script("/core/getversions", {200, {}, zvtest::recordsXml("versions", "version", {})});
    ASSERT_TRUE(c->getVersions("/user1", "a.txt", meta, versions, error));
    EXPECT_TRUE(versions.empty());
    EXPECT_TRUE(meta.empty());
    EXPECT_EQ(error, "untouched");

    meta = {oldRecord()};
    versions = {oldRecord()};
    const RecordList keptMeta = meta, keptVersions = versions;
    server().script("/core/getversions", {404, {}, NOT_XML});
    EXPECT_FALSE(c->getVersions("/user1", "a.txt", meta, versions, error));
    EXPECT_EQ(error.rfind("Failed getVersions for: /user1 a.txt", 0), 0u) << error;
    EXPECT_EQ(meta, keptMeta);
    EXPECT_EQ(versions, keptVersions);
}

TEST_F(MailVersionTest, VersionChangesSucceedOnlyOnOneAcceptedRecord) {
    const std::vector<ChangeOp> ops = {
        {"deleteVersion", "/core/deleteversion",
         [](ZVConnector& c, std::string& e) { return c.deleteVersion("/user1", "a.txt", "f2", e); },
         "/user1/a.txt : delete version successful!"},
        {"makeFileVersionLive", "/core/makeversionlive",
         [](ZVConnector& c, std::string& e) { return c.makeFileVersionLive("/user1", "a.txt", "f2", e); },
         "/user1/a.txt : make live version successful!"},
    };
    auto c = signedIn();
    for (const auto& op : ops) {
        auto versionLines = [&](const ChangeReply& r, const std::string& error, const LogCapture& log) {
            // A failure is also the connector's last error, read once.
            EXPECT_EQ(c->getLastError(), r.ok ? "" : error);
            EXPECT_EQ(c->getLastError(), "");
            EXPECT_TRUE(log.contains(std::string(op.name) + " : DATA = ", Poco::Message::PRIO_TRACE));
            // Timed after a failure only.
            EXPECT_EQ(log.contains(std::string(op.name) + " : [/user1/a.txt] :  Elapsed time = "), !r.ok)
                << log.all();
        };
        c->getLastError();
        expectChangeRule(op.path, [&](std::string& e) { return op.call(*c, e); }, op.successLine,
                         singleRecordReplies(), versionLines);
    }

    server().script("/core/makeversionlive", {500, {}, NOT_XML});
    std::string error;
    EXPECT_FALSE(c->makeFileVersionLive("/user1", "a.txt", "f2", error));
    EXPECT_EQ(error.rfind("Failed make live verrsion for: /user1/a.txt", 0), 0u) << error;
}

TEST_F(MailVersionTest, VersionDownloadSavesOnlyAWholeVersion) {
    auto c = signedIn();
    const std::string target = localFile("a (v2).txt");
    struct Case {
        const char* label;
        zvtest::ScriptedReply reply;
        bool ok;
        std::string error;
        std::string fileAfter;  ///< the local file's contents afterwards
    };
    const std::string oldText = "old local contents that are longer";
    const std::vector<Case> cases = {
        {"whole version replaces the file", {200, {}, "version two"}, true, "", "version two"},
        {"part of a version is refused", {206, {{"Content-Range", "bytes 0-3/11"}}, "vers"}, false,
         "Failed: Server sent only part of the file version", oldText},
        {"redirect is not followed", {302, {{"Location", "/elsewhere"}}, ""}, false,
         "Failed: Bad HTTP Status for Download File", oldText},
        {"unauthorized", {401, {}, "no"}, false,
         "Failed: Got Server Unauthorized Error. No Authentication to Download File", oldText},
        {"server error", {500, {}, "boom"}, false, "Failed: Bad HTTP Status for Download File", oldText},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.label);
        writeWholeFile(target, oldText);
        server().clearRequests();
        server().script("/core/downloadversionedfile", tc.reply);
        std::string error;
        EXPECT_EQ(c->downloadVersionedFile("/user1", "a.txt", "f2", target, error), tc.ok);
        EXPECT_EQ(error, tc.error);
        EXPECT_EQ(readWholeFile(target), tc.fileAfter);
        const auto sent = onlyRequest("/core/downloadversionedfile");
        EXPECT_EQ(sent.body, "filepath=%2Fuser1&filename=a.txt&fileid=f2");
        EXPECT_EQ(sent.method, "POST");
    }

    // A refused download opens no local file.
    const std::string fresh = localFile("never.txt");
    server().script("/core/downloadversionedfile", {302, {{"Location", "/x"}}, ""});
    std::string error;
    EXPECT_FALSE(c->downloadVersionedFile("/user1", "a.txt", "f2", fresh, error));
    EXPECT_FALSE(Poco::File(fresh).exists());

    // A body cut off mid-way does not pass for the version.
    server().script("/core/downloadversionedfile", {200, {}, std::string(64 * 1024, 'v')});
    server().addFault(zvtest::Fault::dropAfterBytes("/core/downloadversionedfile", 1000));
    writeWholeFile(target, oldText);
    EXPECT_FALSE(c->downloadVersionedFile("/user1", "a.txt", "f2", target, error));
    EXPECT_NE(readWholeFile(target).size(), 64u * 1024u);
}

// A version sent chunked is saved only once its last chunk came.
TEST_F(MailVersionTest, ChunkedVersionCountsOnlyWithItsLastChunk) {
    const std::string version = zvtest::patternBytes(70001, 5);
    zvtest::testServerWriteFile(server(), "/user1/a.txt", version);
    server().setChunkedReplies(true);
    auto c = signedIn();
    const std::string target = localFile("a (v1).txt");
    std::string error;
    ASSERT_TRUE(c->downloadVersionedFile("/user1", "a.txt", "live", target, error)) << error;
    EXPECT_EQ(readWholeFile(target), version);
    for (const auto& [what, fault] : zvconn::chunkedCuts("/core/downloadversionedfile", 35000)) {
        SCOPED_TRACE(what);
        const int id = server().addFault(fault);
        writeWholeFile(target, "old local contents");
        error.clear();
        EXPECT_FALSE(c->downloadVersionedFile("/user1", "a.txt", "live", target, error));
        EXPECT_EQ(error.rfind("Failed: Download interrupted", 0), 0u) << error;
        EXPECT_EQ(readWholeFile(target), "old local contents");
        server().removeFault(id);
    }
}

TEST_F(MailVersionTest, VersionRequestsNotSignedInSendNothing) {
    auto c = connector(settings());
    LogCapture log;
    RecordList meta, versions;
    struct Case {
        std::function<bool(std::string&)> call;
        std::string errorText;
    };
    const std::vector<Case> cases = {
        {[&](std::string& e) { return c->getVersions("/f", "a", meta, versions, e); },
         "Failed: No Authentication to get file versions"},
        {[&](std::string& e) { return c->deleteVersion("/f", "a", "1", e); },
         "Failed: No Authentication to delete file version"},
        {[&](std::string& e) { return c->makeFileVersionLive("/f", "a", "1", e); },
         "Failed: No Authentication to make file version live"},
        {[&](std::string& e) { return c->downloadVersionedFile("/f", "a", "1", localFile("x"), e); },
         "Failed: No Authentication to download file version"},
    };
    for (const auto& tc : cases) {
        std::string error;
        EXPECT_FALSE(tc.call(error));
        EXPECT_EQ(error, tc.errorText);
    }
    EXPECT_FALSE(log.contains("Elapsed time"));
    EXPECT_TRUE(server().requests().empty());
    EXPECT_FALSE(Poco::File(localFile("x")).exists());
}
