// Uploads against the stand-in: chunk offsets and flags, bytes as they arrive, progress as the
// server sees it, the source vanishing, cancel, which replies accept, and concurrent uploads.

#include "support/ConnectorTestSupport.h"
#include "support/FileTestHelpers.h"

#include "connector/TransferUtils.h"

#include <Poco/Event.h>
#include <Poco/File.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>

using namespace Zarvex;
using zvconn::ConnectorFixture;
namespace fs = std::filesystem;

namespace {

// Comes to 20480 bytes, so the 45 KiB (46080 byte) files used below go out as chunks of 20480,
// 20480 and 5120 bytes.
constexpr std::int64_t kChunk = 20 * 1024;  // the client's 20 MiB chunks, scaled down

using zvtest::readWholeFile;
using zvtest::writeWholeFile;
using zvtest::patternBytes;

}  // namespace

// Tests stage a file, sign in, perhaps install a hook, run the upload, and then compare the
// requests the server logged with the file it stored. Hooks run on server threads while the upload
// is waiting for its answer, which gives a test a fixed moment to delete a file, cancel or read
// progress.
class Upload : public ConnectorFixture {
protected:
    /// Runs hook on the server's handler thread for every "/upload" request, once its body is in
    /// and before it is answered: what the connector shows then is what a notifier would see.
    zvtest::Options options() override {
        zvtest::Options o = ConnectorFixture::options();
        // Looks hook_ up again on every request, so a test can install its hook after the server
        // has taken these options.
        o.observer = [this](const zvtest::LoggedRequest& req) {
            if (req.path != "/upload") return;
            std::function<void(const zvtest::LoggedRequest&)> hook;
            {
                // Copies the hook under the lock and runs it after release. A hook may block, as
                // in the concurrent test, and holding the mutex meanwhile would keep the other
                // handler thread out.
                std::lock_guard<std::mutex> lock(hookMutex_);
                hook = hook_;
            }
            if (hook) hook(req);
        };
        return o;
    }
    void SetUp() override {
        ConnectorFixture::SetUp();
        // The target folder on the server side; the cache folder below is where stage() puts its
        // files.
        fs::create_directories(server().localPath("/user1/docs"));
        fs::create_directories(tempDir().path() / "cache");
    }
    void TearDown() override {
        // Hooks capture locals of the test by reference, and those are gone by now, so the hook is
        // removed before the base fixture shuts down.
        onUpload(nullptr);
        ConnectorFixture::TearDown();
    }
    // Passing nullptr stores an empty function, which the observer skips.
    void onUpload(std::function<void(const zvtest::LoggedRequest&)> hook) {
        std::lock_guard<std::mutex> lock(hookMutex_);
        hook_ = std::move(hook);
    }
    /// A cached file (the source) and its temporary copy (what is read), as the journal uploads.
    std::pair<std::string, std::string> stage(const std::string& name, const std::string& data) {
        const std::string source = tempDir().str() + "/cache/" + name;
        const std::string copy = tempDir().str() + "/cache/tmp-copy-" + name;
        writeWholeFile(source, data);
        writeWholeFile(copy, data);
        // The order matters to callers: first is the source, which gives the remote name and is
        // watched for deletion; second is the copy whose bytes and time are sent.
        return {source, copy};
    }
    // Sends the copy under the source's name, with the fixture's cancel event. Tests that need an
    // event of their own call chunkedUploadFile directly.
    bool upload(ZVConnector& c, const std::pair<std::string, std::string>& files, std::string& error,
                std::int64_t chunk = kChunk) {
        return c.chunkedUploadFile("/user1/docs", files.second, error, cancel_, "explorer", chunk, "", files.first);
    }

    // A Poco::Event resets itself by default once a wait has seen it. GoogleTest builds a new
    // fixture for every test, so a set event does not carry over.
    Poco::Event cancel_;

private:
    std::mutex hookMutex_;  // guards hook_
    std::function<void(const zvtest::LoggedRequest&)> hook_;
};

TEST_F(Upload, ThreeChunksArriveInOrderByteExact) {
    const std::string data = patternBytes(45 * 1024);
    const auto files = stage("report.bin", data);
    auto c = signedIn();
    std::mutex seenMutex;
    std::vector<int> progressSeen;  // guarded by seenMutex
    // Runs on the server's thread while the upload is blocked on the reply, so it shows the
    // progress published before that chunk was answered.
    onUpload([&](const zvtest::LoggedRequest&) {
        UploadProgressMap now;
        c->getCurrentUploadList(now);
        std::lock_guard<std::mutex> lock(seenMutex);
        // Progress is keyed by remote folder plus source name; -1 marks a missing entry, so it
        // cannot be mistaken for 0 percent.
        progressSeen.push_back(now.count("/user1/docs/report.bin") ? now["/user1/docs/report.bin"] : -1);
    });
    std::string error;
    ASSERT_TRUE(upload(*c, files, error)) << error;

    const auto sent = server().requests("/upload");
    ASSERT_EQ(sent.size(), 3u);
    // The date sent is the modification time of the copy, not of the source.
    const std::string date = UtilGetUTCTimeStrFromUTCTimestamp(Poco::File(files.second).getLastModified().utcTime());
    const char* offsets[] = {"0", "20480", "40960"};
    const char* complete[] = {"0", "0", "1"};
    std::set<std::string> boundaries;
    for (std::size_t i = 0; i < 3; ++i) {
        // Compares the complete target, so parameter order and the encoding of "/" as %2F are
        // fixed as well. The last offset, 40960, is the one with complete=1.
        EXPECT_EQ(sent[i].target, std::string("/upload?appname=explorer&path=%2Fuser1%2Fdocs&expandzip=0&offset=") +
                                      offsets[i] + "&complete=" + complete[i] + "&date=" + date + "&overwrite=1");
        EXPECT_NE(sent[i].body.find("filename=\"report.bin\""), std::string::npos);  // the source's name
        boundaries.insert(sent[i].header("Content-Type"));
    }
    EXPECT_EQ(boundaries.size(), 3u);  // a fresh boundary per request
    // The second request shows 20480 / 46080, cut to 44. The third already shows 100 while the
    // last chunk is under way, not the 88 its offset would give.
    EXPECT_EQ(progressSeen, (std::vector<int>{0, 44, 100}));
    EXPECT_EQ(readWholeFile(server().localPath("/user1/docs/report.bin")), data);

    // Starts with a stale entry to show that getCurrentUploadList replaces the map's contents
    // instead of adding to them.
    UploadProgressMap after{{"stale", 5}};
    c->getCurrentUploadList(after);
    EXPECT_TRUE(after.empty());
    EXPECT_EQ(ZVConnector::m_UploadInProgress.load(), 0);
}

TEST_F(Upload, ExactMultiplesAndEmptyFiles) {
    auto c = signedIn();
    struct Case {
        std::size_t size;
        std::vector<std::string> offsets;
        std::vector<std::string> complete;
    };
    // A file of exactly two chunks must flag the second as complete and must not send an empty
    // third one.
    const Case cases[] = {
        {kChunk, {"0"}, {"1"}},
        {2 * kChunk, {"0", "20480"}, {"0", "1"}},
        {1, {"0"}, {"1"}},
        {0, {}, {}},  // nothing to send, and that is success
    };
    for (const Case& k : cases) {
        // Clears the log so that the request count below belongs to this size alone.
        server().clearRequests();
        const std::string name = "f" + std::to_string(k.size) + ".bin";
        const std::string data = patternBytes(k.size, 3);
        const auto files = stage(name, data);
        std::string error;
        ASSERT_TRUE(upload(*c, files, error)) << k.size << " " << error;
        const auto sent = server().requests("/upload");
        // An assertion that stops the test, because the loop below indexes the expected lists by
        // the number of requests sent.
        ASSERT_EQ(sent.size(), k.offsets.size()) << k.size;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].queryValue("offset"), k.offsets[i]);
            EXPECT_EQ(sent[i].queryValue("complete"), k.complete[i]);
        }
        // The empty file sent no request in chunked mode, so there is nothing on the server to
        // compare.
        if (k.size > 0) {
            EXPECT_EQ(readWholeFile(server().localPath("/user1/docs/" + name)), data);
        }
    }

    // The single-request upload of an empty file still sends one request, with an empty part.
    server().clearRequests();
    const auto empty = stage("empty.txt", "");
    std::string error;
    ASSERT_TRUE(c->uploadFile("/user1/docs", empty.second, error, "explorer", -1, empty.first)) << error;
    const auto sent = onlyRequest("/upload");
    EXPECT_EQ(sent.query.find("offset"), std::string::npos);
    // The blank line ends the part's headers, and the closing boundary follows at once: the part
    // is there but holds no bytes.
    EXPECT_NE(sent.body.find("application/octet-stream\r\n\r\n\r\n--"), std::string::npos);
    EXPECT_TRUE(fs::exists(server().localPath("/user1/docs/empty.txt")));
    EXPECT_EQ(fs::file_size(server().localPath("/user1/docs/empty.txt")), 0u);
}

TEST_F(Upload, SingleRequestUpload) {
    const std::string data = patternBytes(30 * 1024, 9);
    const auto files = stage("whole.bin", data);
    auto c = signedIn();
    std::string error;
    ASSERT_TRUE(c->uploadFile("/user1/docs", files.second, error, "explorer", -1, files.first)) << error;
    const std::string date = UtilGetUTCTimeStrFromUTCTimestamp(Poco::File(files.second).getLastModified().utcTime());
    // Same parameters as a chunked request except for offset and complete, which are absent here.
    EXPECT_EQ(onlyRequest("/upload").target,
              "/upload?appname=explorer&path=%2Fuser1%2Fdocs&expandzip=0&date=" + date + "&overwrite=1");
    EXPECT_EQ(readWholeFile(server().localPath("/user1/docs/whole.bin")), data);

    error.clear();
    EXPECT_FALSE(c->uploadFile("/user1/docs", tempDir().str() + "/cache/missing", error, "explorer", -1, ""));
    // Searching backwards from position 0 makes this a prefix test; the wording after "Failed: "
    // is left open.
    EXPECT_EQ(error.rfind("Failed: ", 0), 0u) << error;
    error.clear();
    Poco::Event never;
    EXPECT_FALSE(c->chunkedUploadFile("/user1/docs", tempDir().str() + "/cache/missing", error, never, "explorer",
                                      kChunk, "", ""));
    EXPECT_EQ(error, "Failed: Opening File for upload");
}

// The source vanishes while the second chunk is being answered. The connector must notice before
// the third, so two requests are logged and the one with complete=1 never goes out.
TEST_F(Upload, SourceDeletedBeforeTheLastChunkStops) {
    const auto files = stage("gone.bin", patternBytes(45 * 1024));
    auto c = signedIn();
    onUpload([&](const zvtest::LoggedRequest& req) {
        if (req.queryValue("offset") == "20480") fs::remove(files.first);
    });
    // A preset value shows that this kind of stop leaves the caller's error text alone; the reason
    // is found through getLastError() instead.
    std::string error = "untouched";
    EXPECT_FALSE(upload(*c, files, error));
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(c->getLastError(), "File upload aborted because original file is deleted");
    EXPECT_EQ(server().requests("/upload").size(), 2u);
    UploadProgressMap now;
    c->getCurrentUploadList(now);
    EXPECT_TRUE(now.empty());
}

// Once the last chunk is accepted the server holds the whole file: a source deleted (or renamed)
// meanwhile changes nothing about that, and the upload is reported as done.
TEST_F(Upload, SourceDeletedDuringTheLastChunkIsStillASentFile) {
    const std::string data = patternBytes(45 * 1024, 4);
    const auto files = stage("late.bin", data);
    auto c = signedIn();
    // The hook fires once the last body has arrived but before the reply, so the client can see
    // the deletion no earlier than after its final send.
    onUpload([&](const zvtest::LoggedRequest& req) {
        if (req.queryValue("complete") == "1") fs::remove(files.first);
    });
    std::string error;
    EXPECT_TRUE(upload(*c, files, error)) << error << " / " << c->getLastError();
    EXPECT_EQ(readWholeFile(server().localPath("/user1/docs/late.bin")), data);
}

TEST_F(Upload, CancelStopsBeforeTheNextChunk) {
    const auto files = stage("cancel.bin", patternBytes(45 * 1024));
    auto c = signedIn();
    // The event is set while the first chunk waits for its answer. That chunk still completes, and
    // the cancel takes effect before the second is sent.
    onUpload([&](const zvtest::LoggedRequest&) { cancel_.set(); });
    std::string error;
    EXPECT_FALSE(upload(*c, files, error));
    EXPECT_EQ(error, "Canceled by user");
    EXPECT_EQ(server().requests("/upload").size(), 1u);
}

TEST_F(Upload, OnlyAPlainOkOrSucceededAccepts) {
    const auto files = stage("a.txt", "contents");
    auto c = signedIn();
    struct Case {
        int status;
        const char* body;
        bool accepted;
        const char* error;
    };
    // Acceptance needs both a good status and a known text: "OK" with status 500 is refused. Line
    // breaks are removed from the error, so "quota\r\nexceeded" becomes "quotaexceeded", and an
    // empty reply gets a text that names the status.
    const Case cases[] = {
        {200, "OK", true, ""},
        {200, "Upload Succeeded\r\n", true, ""},
        {200, "Invalid TOKEN", false, "Invalid TOKEN"},
        {200, "BLOCKED", false, "BLOCKED"},
        {200, "Error: quota\r\nexceeded", false, "Error: quotaexceeded"},
        {500, "OK", false, "OK"},
        {401, "", false, "Failed: HTTP status 401 without reply text"},
    };
    for (const Case& k : cases) {
        zvtest::ScriptedReply reply;
        reply.status = k.status;
        reply.body = k.body;
        server().script("/upload", reply);
        // The eight-byte file fits into one chunk, so both ways send one request and must judge
        // the same scripted reply alike.
        for (bool chunked : {true, false}) {
            std::string error;
            const bool ok = chunked ? upload(*c, files, error)
                                    : c->uploadFile("/user1/docs", files.second, error, "explorer", -1, files.first);
            EXPECT_EQ(ok, k.accepted) << k.status << " [" << k.body << "] chunked=" << chunked;
            EXPECT_EQ(error, k.error) << k.status << " [" << k.body << "] chunked=" << chunked;
        }
    }
}

TEST_F(Upload, RefusedChunkEndsTheUpload) {
    const auto files = stage("refused.bin", patternBytes(45 * 1024));
    auto c = signedIn();
    // Refuses the second chunk: the upload must end after two requests, and the first chunk alone
    // must not appear as a file on the server.
    server().addFault(zvtest::Fault::failUploadChunk(2));
    std::string error;
    EXPECT_FALSE(upload(*c, files, error));
    EXPECT_EQ(error, "Upload failed: chunk refused by test fault");
    EXPECT_EQ(server().requests("/upload").size(), 2u);
    EXPECT_FALSE(fs::exists(server().localPath("/user1/docs/refused.bin")));
    UploadProgressMap now{{"stale", 1}};
    c->getCurrentUploadList(now);
    EXPECT_TRUE(now.empty());  // a failed upload leaves no entry for the notifier
    EXPECT_EQ(ZVConnector::m_UploadInProgress.load(), 0);

    // A connection that breaks during a chunk is a failure too, with nothing left behind.
    server().clearFaults();
    server().addFault(zvtest::Fault::dropBeforeStatus("/upload").onNth(2));
    // Emptied so that the prefix check below cannot pass on the text left by the refused upload.
    error.clear();
    EXPECT_FALSE(upload(*c, files, error));
    EXPECT_EQ(error.rfind("Failed: ", 0), 0u) << error;
    c->getCurrentUploadList(now);
    EXPECT_TRUE(now.empty());
    EXPECT_EQ(ZVConnector::m_UploadInProgress.load(), 0);
}

TEST_F(Upload, FileNameCannotAddHeaders) {
    // The name holds a quote and a line break, which inside a quoted multipart header could end
    // the value and begin a new header line.
    const auto files = stage("we\"ird\r\nX-Evil: 1.txt", "x");
    auto c = signedIn();
    std::string error;
    c->uploadFile("/user1/docs", files.second, error, "explorer", -1, files.first);
    const std::string body = onlyRequest("/upload").body;
    // The quote, carriage return and line feed are sent as %22, %0D and %0A; the colon and space
    // stay, being harmless without a line break.
    EXPECT_NE(body.find("filename=\"we%22ird%0D%0AX-Evil: 1.txt\"\r\n"), std::string::npos) << body;
    EXPECT_EQ(body.find("\r\nX-Evil"), std::string::npos);
}

TEST_F(Upload, NotSignedInSendsNothing) {
    const auto files = stage("n.txt", "x");
    auto c = connector(settings());
    std::string error;
    EXPECT_FALSE(upload(*c, files, error));
    EXPECT_EQ(error, "Failed: No Authentication to Upload File");
    EXPECT_FALSE(c->uploadFile("/user1/docs", files.second, error, "explorer", -1, files.first));
    EXPECT_EQ(error, "Failed: No Authentication to Upload File");
    // Checks the whole log, not just "/upload": the connector does not try to sign in on its own
    // either.
    EXPECT_TRUE(server().requests().empty());
    // The early return must leave the upload counter balanced.
    EXPECT_EQ(ZVConnector::m_UploadInProgress.load(), 0);
}

TEST_F(Upload, ConcurrentUploadsAreCountedAndKeyedApart) {
    const auto one = stage("one.bin", patternBytes(45 * 1024, 1));
    const auto two = stage("two.bin", patternBytes(45 * 1024, 2));
    auto c = signedIn();
    // Hold each first chunk on the server until both are there, then record what the client shows.
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;              // guarded by m
    int busyWhileBoth = -1;       // guarded by m
    std::size_t keysWhileBoth = 0;  // guarded by m
    onUpload([&](const zvtest::LoggedRequest& req) {
        // Later chunks pass straight through; holding the first of each upload is enough to prove
        // the overlap.
        if (req.queryValue("offset") != "0") return;
        std::unique_lock<std::mutex> lock(m);
        // The second arrival takes the readings before it wakes the first, so neither upload has
        // had an answer and both must still be counted.
        if (++arrived == 2) {
            busyWhileBoth = ZVConnector::m_UploadInProgress.load();
            UploadProgressMap now;
            c->getCurrentUploadList(now);
            keysWhileBoth = now.size();
            cv.notify_all();
        }
        // Waiting releases m, which lets the other handler in. The limit keeps uploads that run
        // one after the other from hanging the test: the second would then record a count of 1 and
        // fail below.
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrived >= 2; });
    });
    // The async policy forces a thread of its own; a deferred call would run inside get(), and the
    // two uploads would not overlap.
    auto first = std::async(std::launch::async, [&] {
        std::string error;
        Poco::Event never;
        return c->chunkedUploadFile("/user1/docs", one.second, error, never, "explorer", kChunk, "", one.first);
    });
    auto second = std::async(std::launch::async, [&] {
        std::string error;
        Poco::Event never;
        return c->chunkedUploadFile("/user1/docs", two.second, error, never, "explorer", kChunk, "", two.first);
    });
    // get() waits for the upload to end, so the counter and the stored files are final when they
    // are checked.
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(busyWhileBoth, 2);
    EXPECT_EQ(keysWhileBoth, 2u);
    EXPECT_EQ(ZVConnector::m_UploadInProgress.load(), 0);
    // The two files have different patterns, so chunks stored under the wrong name would show up
    // here.
    EXPECT_EQ(readWholeFile(server().localPath("/user1/docs/one.bin")), patternBytes(45 * 1024, 1));
    EXPECT_EQ(readWholeFile(server().localPath("/user1/docs/two.bin")), patternBytes(45 * 1024, 2));
}
