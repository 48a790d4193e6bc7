// The zvtestserver program: its options, serving a folder to curl, a fault and a remote command
// from the command line, a config file, clear errors, and stopping on SIGTERM.

#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "TestServerHttp.h"
#include "support/TestServerFixture.h"

using namespace zvtest;
namespace fs = std::filesystem;

namespace {

/// One running zvtestserver; the destructor terminates it.
class Program {
public:
    // Starts the server and blocks until its startup lines have been read, so a test may send
    // requests as soon as the constructor returns. Output and errors share one pipe, which lets
    // output() show a startup error too. If the program exits early, getline fails at the end of
    // the pipe and baseUrl_ stays empty, which is why tests assert on baseUrl() first.
    explicit Program(const std::vector<std::string>& args)
        : out_(), handle_(Poco::Process::launch(ZVTESTSERVER_BIN, args, nullptr, &out_, &out_)), in_(out_) {
        // The program prints its address, then the second listener's, before it serves.
        std::string line;
        while (std::getline(in_, line)) {
            lines_.push_back(line);
            const std::string mark = "listening on ";
            auto p = line.find(mark);
            if (p != std::string::npos)
                baseUrl_ = line.substr(p + mark.size(), line.find(' ', p + mark.size()) - p - mark.size());
            // The loop has to stop here: the server keeps running and holds the pipe open, so
            // another getline would block. Later lines stay in the stream for readLine().
            if (line.find("redirected downloads on ") != std::string::npos) break;
        }
    }
    // Covers tests that leave early through a failed ASSERT. After terminate() the process is
    // already gone and nothing is killed.
    ~Program() {
        if (Poco::Process::isRunning(handle_)) Poco::Process::kill(handle_);
    }
    /// Sends SIGTERM and returns the exit code.
    int terminate() {
        Poco::Process::requestTermination(handle_.id());
        // Waiting until the process has ended makes the exit code final, and lets a test check
        // afterwards that the port no longer answers.
        return handle_.wait();
    }
    // Returns the next line after the startup lines and blocks until there is one, so call it only
    // after something that makes the server print. At the end of the pipe it returns an empty
    // string. The line is not added to output().
    std::string readLine() {
        std::string line;
        std::getline(in_, line);
        return line;
    }
    const std::string& baseUrl() const { return baseUrl_; }
    std::string output() const {
        std::string all;
        for (const auto& l : lines_) all += l + "\n";
        return all;
    }

private:
    // Members are initialised in this order: the pipe must exist before the launch that writes to
    // it and the stream that reads from it.
    Poco::Pipe out_;
    Poco::ProcessHandle handle_;
    Poco::PipeInputStream in_;
    std::vector<std::string> lines_;
    std::string baseUrl_;
};

// Errors are merged into the returned text, so a failed transfer shows its reason in the test
// output. The arguments pass through a shell, so callers must quote any that contain '&'. The time
// limit keeps a stuck server from hanging the test.
std::string curl(const std::string& args, int* rc = nullptr) {
    return runCommand("curl -s -S --max-time 20 " + args + " 2>&1", rc);
}

}  // namespace

TEST(Program, HelpListsTheOptions) {
    int rc = -1;
    std::string help = runCommand(std::string(ZVTESTSERVER_BIN) + " --help", &rc);
    EXPECT_EQ(rc, 0);
    for (const char* opt : {"--root", "--user", "--password", "--port", "--config", "--https", "--make-certs",
                            "--two-factor", "--device-code", "--redirect-downloads", "--rmc", "--script", "--delay",
                            "--drop-after", "--drop-before-status", "--status", "--truncate-xml", "--malformed-xml",
                            "--expire-session", "--fail-chunk", "--proxy-auth", "--print-sso", "--log", "--chunked",
                            "--chunked-no-last", "--chunked-cut"})
        EXPECT_NE(help.find(opt), std::string::npos) << opt;
}

TEST(Program, BadCommandLinesFailWithAClearMessage) {
    // Each row pairs a faulty command line with a fragment its message must contain. The last
    // three are user names with path parts; an account's name is also the name of its folder under
    // the root.
    struct Case {
        const char* args;
        const char* says;
    } cases[] = {
        {"--user a --password b", "--root"},
        {"--root /tmp/x", "--user"},
        {"--root /tmp/x --password b", "must follow --user"},
        {"--root /tmp/x --user a --password b --port 99999", "port"},
        {"--root /tmp/x --user a --password b --bogus", "unknown option --bogus"},
        {"--root /tmp/x --user a --password b --status nopath:500", "starts with '/'"},
        {"--root /tmp/x --user a --password b --https", "--cert"},
        {"--root /tmp/x --user ../x --password b", "not a plain name"},
        {"--root /tmp/x --user a/b --password b", "not a plain name"},
        {"--root /tmp/x --user .. --password b", "not a plain name"},
    };
    for (const auto& c : cases) {
        int rc = -1;
        std::string out = runCommand(std::string(ZVTESTSERVER_BIN) + " " + c.args + " 2>&1", &rc);
        // Exit code 2 stands for a rejected command line; the port clash in the next test expects
        // 1 instead.
        EXPECT_EQ(rc, 2) << c.args;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << ": " << out;
    }
}

TEST(Program, ASecondServerOnAPortInUseIsRefused) {
    TempDir dir;
    Program first({"--root", dir.str(), "--user", "a", "--password", "b"});
    ASSERT_FALSE(first.baseUrl().empty()) << first.output();
    const std::string port = first.baseUrl().substr(first.baseUrl().rfind(':') + 1);
    int rc = -1;
    const std::string out = runCommand(std::string(ZVTESTSERVER_BIN) + " --root " + dir.str() +
                                           " --user a --password b --port " + port + " 2>&1",
                                       &rc);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("address in use"), std::string::npos) << out;
    // The first server must have survived the second one's failed start and still stop normally.
    EXPECT_EQ(first.terminate(), 0);
}

TEST(Program, ServesAFolderToCurlAndStopsOnSigterm) {
    TempDir dir;
    fs::create_directories(dir.path() / "root" / "alice" / "docs");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the server starts.
    std::ofstream(dir.path() / "root" / "alice" / "docs" / "note.txt") << "from the folder";
    // Port 0 lets the system pick a free port. "@2:500" makes the second getfilelist request fail
    // with status 500, so the order of the listings below matters.
    Program p({"--root", (dir.path() / "root").string(), "--user", "alice", "--password", "secret", "--port", "0",
               "--status", "/core/getfilelist@2:500", "--rmc", "client-9:10000:Hello from the admin", "--log"});
    ASSERT_FALSE(p.baseUrl().empty()) << p.output();
    const std::string jar = (dir.path() / "jar").string();

    // Signing in writes the cookie jar with -c; the later requests send it back with -b.
    EXPECT_NE(curl("-c " + jar + " -d 'userid=alice&password=secret' " + p.baseUrl() + "/core/loginguest").find("<result>1</result>"),
              std::string::npos);
    EXPECT_NE(p.readLine().find("POST /core/loginguest"), std::string::npos);  // --log
    std::string list = curl("-b " + jar + " -d 'path=%2Falice%2Fdocs' " + p.baseUrl() + "/core/getfilelist");
    EXPECT_NE(list.find("<name>note.txt</name>"), std::string::npos) << list;
    // The second listing hits the --status fault.
    EXPECT_EQ(curl("-b " + jar + " -o /dev/null -w '%{http_code}' -d 'path=%2Falice%2Fdocs' " + p.baseUrl() + "/core/getfilelist"),
              "500");
    EXPECT_EQ(curl("-b " + jar + " -d 'path=%2Falice%2Fdocs%2F&name=note.txt' " + p.baseUrl() + "/app/explorer/deletefile")
                  .find("<result>1</result>") != std::string::npos,
              true);
    EXPECT_FALSE(fs::exists(dir.path() / "root" / "alice" / "docs" / "note.txt"));
    // The id has to equal the first part of the --rmc value, "client-9"; the last part comes back
    // as the message.
    std::string rmc = curl("-b " + jar + " -d 'remote_client_id=client-9' " + p.baseUrl() + "/core/getrmccommands");
    EXPECT_NE(rmc.find("<message>Hello from the admin</message>"), std::string::npos) << rmc;

    EXPECT_EQ(p.terminate(), 0);
    // Starts at 0 so that only a failing curl can satisfy the check below.
    int rc = 0;
    curl(p.baseUrl() + "/core/loginguest", &rc);
    EXPECT_NE(rc, 0);  // nothing listens any more
}

TEST(Program, AnswersChunkedAndCutsChunkedRepliesOnRequest) {
    TempDir dir;
    fs::create_directories(dir.path() / "root" / "alice");
    std::ofstream(dir.path() / "root" / "alice" / "note.txt") << "from the folder";
    // The faults are tied to request numbers: download 1 is whole, 2 lacks the last chunk and 3
    // breaks off inside a chunk. An extra download in between would shift them.
    Program p({"--root", (dir.path() / "root").string(), "--user", "alice", "--password", "secret", "--chunked",
               "--chunked-no-last", "/core/downloadfile@2:4", "--chunked-cut", "/core/downloadfile@3:4"});
    ASSERT_FALSE(p.baseUrl().empty()) << p.output();
    const std::string jar = (dir.path() / "jar").string();
    curl("-c " + jar + " -d 'userid=alice&password=secret' " + p.baseUrl() + "/core/loginguest");
    const std::string download = "-b " + jar + " '" + p.baseUrl() + "/core/downloadfile?filepath=%2Falice%2Fnote.txt&filename='";
    int rc = -1;
    // Headers go to a file so that the output is the body alone.
    EXPECT_EQ(curl("-D " + (dir.path() / "h").string() + " " + download, &rc), "from the folder");
    EXPECT_EQ(rc, 0);
    std::ifstream headers(dir.path() / "h");
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(headers), {}).find("Transfer-Encoding: chunked"),
              std::string::npos);
    curl("-o /dev/null " + download, &rc);
    // 18 is curl's exit code for a transfer that ended before it was complete.
    EXPECT_EQ(rc, 18) << "without the last chunk";
    curl("-o /dev/null " + download, &rc);
    EXPECT_EQ(rc, 18) << "inside a chunk";
    EXPECT_EQ(p.terminate(), 0);
}

TEST(Program, StopsOnSigtermWhileADelayedReplyIsPending) {
    TempDir dir;
    Program p({"--root", (dir.path() / "root").string(), "--user", "alice", "--password", "secret", "--delay",
               "/core/loginguest:60000", "--log"});
    ASSERT_FALSE(p.baseUrl().empty()) << p.output();
    // The trailing '&' puts curl in the background so the test can go on while the reply is held.
    // Its output goes to /dev/null so that it does not keep the command's output open. The 90
    // second limit keeps curl waiting far longer than the 10 seconds allowed for the stop.
    runCommand("curl -s --max-time 90 -d 'userid=alice&password=secret' " + p.baseUrl() + "/core/loginguest >/dev/null 2>&1 &");
    // Waiting for the log line proves the request has arrived; stopping earlier could miss the
    // pending reply altogether.
    ASSERT_NE(p.readLine().find("POST /core/loginguest"), std::string::npos);  // the request is being held
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(p.terminate(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

TEST(Program, ReadsAccountsFromAConfigFileAndPrintsSsoCookies) {
    TempDir dir;
    const fs::path config = dir.path() / "server.conf";
    // Each [account] heading begins another account, and keys such as email may be left out.
    std::ofstream(config) << "# test accounts\nroot = " << (dir.path() / "root").string()
                          << "\n\n[account]\nname = bob\npassword = pw-b\nemail = bob@example.com\ndisplayname = Bob B\n"
                             "[account]\nname = carol\npassword = pw-c\ntwofactor = 123456\n";
    Program p({"--config", config.string(), "--print-sso", "bob"});
    ASSERT_FALSE(p.baseUrl().empty()) << p.output();
    // The cookie line is printed after the startup lines, so it is the first one left to read.
    const std::string sso = p.readLine();
    EXPECT_EQ(sso.rfind("sso cookie for bob: morvix-login-user=bob,morvix-login-hash=", 0), 0u) << sso;
    EXPECT_NE(curl("-d 'userid=bob&password=pw-b' " + p.baseUrl() + "/core/loginguest").find("<result>1</result>"),
              std::string::npos);
    // Carol's password is right, but her twofactor entry turns the answer into 3 where bob gets 1.
    EXPECT_NE(curl("-d 'userid=carol&password=pw-c' " + p.baseUrl() + "/core/loginguest").find("<result>3</result>"),
              std::string::npos);
    // The test never made this folder; the server creates it for the configured account.
    EXPECT_TRUE(fs::is_directory(dir.path() / "root" / "carol"));
    EXPECT_EQ(p.terminate(), 0);
}
