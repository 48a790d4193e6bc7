// Delete, rename or move, and create folder: exact forms, the server's tree afterwards, and the
// last error they leave behind.

#include "support/ConnectorTestSupport.h"

#include <filesystem>

using namespace Zarvex;
using zvconn::ConnectorFixture;
namespace fs = std::filesystem;

class FileOps : public ConnectorFixture {};

TEST_F(FileOps, ChangeTheServersTreeWithExactForms) {
    zvtest::testServerWriteFile(server(), "/user1/My Files/a&b.txt", "x");
    zvtest::testServerWriteFile(server(), "/user1/My Files/old name.txt", "y");
    auto c = signedIn();

    ASSERT_TRUE(c->createRemoteFolder("New Folder", "/user1/My Files/")) << c->getLastError();
    EXPECT_EQ(onlyRequest("/app/explorer/createfolder").body, "path=%2Fuser1%2FMy%20Files%2F&name=New%20Folder");
    EXPECT_TRUE(fs::is_directory(server().localPath("/user1/My Files/New Folder")));

    ASSERT_TRUE(c->deleteRemoteFile("/user1/My Files/", "a&b.txt")) << c->getLastError();
    EXPECT_EQ(onlyRequest("/app/explorer/deletefile").body, "path=%2Fuser1%2FMy%20Files%2F&name=a%26b.txt");
    EXPECT_FALSE(fs::exists(server().localPath("/user1/My Files/a&b.txt")));

    ASSERT_TRUE(c->renameOrMoveRemoteFile("/user1/My Files/old name.txt", "/user1/My Files/New Folder/new.txt", true))
        << c->getLastError();
    EXPECT_EQ(onlyRequest("/app/explorer/renameormove").body,
              "fromname=%2Fuser1%2FMy%20Files%2Fold%20name.txt&toname=%2Fuser1%2FMy%20Files%2FNew%20Folder%2Fnew.txt"
              "&overwrite=1");
    EXPECT_TRUE(fs::exists(server().localPath("/user1/My Files/New Folder/new.txt")));
}

TEST_F(FileOps, RenameWithoutOverwriteSendsNoField) {
    zvtest::testServerWriteFile(server(), "/user1/a.txt", "x");
    auto c = signedIn();
    ASSERT_TRUE(c->renameOrMoveRemoteFile("/user1/a.txt", "/user1/b.txt", false)) << c->getLastError();
    EXPECT_EQ(onlyRequest("/app/explorer/renameormove").body, "fromname=%2Fuser1%2Fa.txt&toname=%2Fuser1%2Fb.txt");
}

// The three share one result rule; each row runs one of them against a scripted reply.
TEST_F(FileOps, ResultRuleAndLastError) {
    auto c = signedIn();
    using Run = std::function<bool(ZVConnector&)>;
    struct Op {
        const char* path;
        Run run;
        const char* refusedLog;
    };
    const Op ops[] = {
        {"/app/explorer/deletefile", [](ZVConnector& z) { return z.deleteRemoteFile("/user1/", "a.txt"); },
         "deleteRemoteFile: Delete failed.  result=0 message: No such file"},
        {"/app/explorer/renameormove", [](ZVConnector& z) { return z.renameOrMoveRemoteFile("/user1/a", "/user1/b", true); },
         "renameOrMoveRemoteFile: Rename or Move failed.  result=0 message: No such file"},
        {"/app/explorer/createfolder", [](ZVConnector& z) { return z.createRemoteFolder("n", "/user1/"); },
         "createRemoteFolder: Folder create failed.  result=0 message: No such file"},
    };
    struct Reply {
        const char* what;
        int status;
        std::string body;
        bool ok;
        const char* lastError;
    };
    const Reply replies[] = {
        {"success under an error status", 500, zvtest::commandXml("1", "done"), true, ""},
        {"refusal", 200, zvtest::commandXml("0", "No such file"), false, "No such file"},
        {"no record", 200, "<commands></commands>", false, ""},
        {"two records", 200, "<c><command><result>1</result></command><command><result>1</result></command></c>", false, ""},
        {"not XML", 200, "<html>oops", false, ""},
    };
    for (const Op& op : ops) {
        for (const Reply& r : replies) {
            zvconn::LogCapture log;
            zvtest::ScriptedReply scripted;
            scripted.status = r.status;
            scripted.body = r.body;
            server().script(op.path, scripted);
            c->setLastError("left over");
            EXPECT_EQ(op.run(*c), r.ok) << op.path << ": " << r.what;
            EXPECT_EQ(c->getLastError(), r.lastError) << op.path << ": " << r.what;
            if (std::string(r.what) == "refusal") {
                EXPECT_TRUE(log.contains(op.refusedLog)) << log.all();
            }
            if (std::string(r.what) == "no record") {
                EXPECT_TRUE(log.contains("Unexpected XML response. More than the expected records received!"));
            }
        }
        server().clearScript(op.path);
    }
}

TEST_F(FileOps, NotSignedInClearsTheLastErrorAndSendsNothing) {
    auto c = connector(settings());
    c->setLastError("from before");
    EXPECT_FALSE(c->deleteRemoteFile("/user1/", "a"));
    EXPECT_EQ(c->getLastError(), "");
    c->setLastError("from before");
    EXPECT_FALSE(c->createRemoteFolder("a", "/user1/"));
    EXPECT_EQ(c->getLastError(), "");
    c->setLastError("from before");
    EXPECT_FALSE(c->renameOrMoveRemoteFile("/user1/a", "/user1/b", true));
    EXPECT_EQ(c->getLastError(), "");
    EXPECT_TRUE(server().requests().empty());
}

TEST_F(FileOps, ServerRefusalsFromTheRealTree) {
    auto c = signedIn();
    EXPECT_FALSE(c->createRemoteFolder("x", "/"));
    EXPECT_EQ(c->getLastError(), "Folders cannot be created at the top level");
    EXPECT_FALSE(c->deleteRemoteFile("/user1/", "../user2"));
    EXPECT_FALSE(c->getLastError().empty());
}
