// Downloads (ranges, redirect) and uploads (chunked, single, refusals) of the stand-in server, and
// many downloads at once.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "TestServerHttp.h"
#include "support/TestServerFixture.h"

using namespace zvtest;
namespace fs = std::filesystem;

namespace {

using zvtest::readWholeFile;

// Checks file transfers against the test server over real HTTP connections. SetUp signs in as
// user1 and puts 100000 bytes on the server's disk as data.bin; download() and upload() then send
// requests with that cookie, so the tests differ mainly in the target, range or query they pass.
// Results are judged from both ends: the HTTP answer, and the file found on disk through
// localPath(). Upload answers are judged by whether the body contains "OK", not by the status. The
// threaded tests call the helpers from several threads at once, which works because the helpers
// read cookie_ and change no member.
class Transfers : public TestServerFixture {
protected:
    // The base SetUp runs first because signIn and testServerWriteFile need its server. The cookie
    // is asserted here because without a session the later downloads would answer 401 and hide the
    // real cause. data_ stays in memory as the reference from which the range tests cut their
    // expected bytes.
    void SetUp() override {
        TestServerFixture::SetUp();
        cookie_ = signIn(server(), "user1", "pw1");
        ASSERT_FALSE(cookie_.empty());
        data_ = randomBytes(100000, 7);
        testServerWriteFile(server(), "/user1/docs/data.bin", data_);
    }
    // Port 0 stands for the main listener. An empty range sends no Range header at all, so whole
    // and partial downloads go through the same helper.
    HttpAnswer download(const std::string& target, const std::string& range = "", std::uint16_t port = 0) {
        Headers h = {{"Cookie", cookie_}};
        if (!range.empty()) h.emplace_back("Range", range);
        return http(port ? port : server().port(), "GET", target, "", h);
    }
    // Name and bytes travel in the multipart body, while folder, offset, complete flag and date
    // travel in the query. The caller passes the query without a leading '&'.
    HttpAnswer upload(const std::string& query, const std::string& name, const std::string& bytes) {
        return http(server().port(), "POST", "/upload?appname=explorer&" + query, multipartBody(name, bytes),
                    {{"Cookie", cookie_}}, kMultipartType);
    }
    std::string cookie_, data_;
    // The redirect test expects this exact text, in this field order and encoding, inside the
    // Location header as well.
    const std::string file_ = "/core/downloadfile?filepath=%2Fuser1%2Fdocs%2Fdata.bin&filename=data.bin&redirect=1";
};

}  // namespace

TEST_F(Transfers, DownloadWholeAndRanges) {
    HttpAnswer whole = download(file_);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.header("Content-Length"), "100000");
    // Compared with == inside EXPECT_TRUE, so a mismatch does not print two bodies of 100000
    // binary bytes.
    EXPECT_TRUE(whole.body == data_);

    // Both ends of a byte range are inclusive, so 0-99 is 100 bytes. A suffix range counts from
    // the end: -50 starts at 100000 - 50 = 99950. An end past the file is cut to 99999, which
    // leaves 99990-99999, 10 bytes. A suffix longer than the file selects the whole file, still
    // answered with 206.
    struct Case {
        const char* range;
        std::size_t first, length;
        const char* contentRange;
    } cases[] = {
        {"bytes=0-99", 0, 100, "bytes 0-99/100000"},
        {"bytes=99000-", 99000, 1000, "bytes 99000-99999/100000"},
        {"bytes=-50", 99950, 50, "bytes 99950-99999/100000"},
        {"bytes=99990-200000", 99990, 10, "bytes 99990-99999/100000"},
        {"bytes=-200000", 0, 100000, "bytes 0-99999/100000"},
    };
    for (const auto& c : cases) {
        HttpAnswer a = download(file_, c.range);
        EXPECT_EQ(a.status, 206) << c.range;
        EXPECT_EQ(a.header("Content-Range"), c.contentRange) << c.range;
        EXPECT_TRUE(a.body == data_.substr(c.first, c.length)) << c.range;
    }
    // Ranges it cannot serve as one part are ignored: the whole file comes with 200.
    for (const char* ignored : {"bytes=abc", "bytes=50-10", "bytes=0-1,5-6", "items=0-1", "bytes=-"}) {
        HttpAnswer a = download(file_, ignored);
        EXPECT_EQ(a.status, 200) << ignored;
        EXPECT_EQ(a.body.size(), data_.size()) << ignored;
    }
    EXPECT_EQ(download(file_, "bytes=-0").status, 416);
    HttpAnswer beyond = download(file_, "bytes=100000-");
    EXPECT_EQ(beyond.status, 416);
    EXPECT_EQ(beyond.header("Content-Range"), "bytes */100000");

    // The folder plus the file name names the file too.
    EXPECT_TRUE(download("/core/downloadfile?filepath=%2Fuser1%2Fdocs&filename=data.bin&redirect=1").body == data_);
    EXPECT_EQ(download("/core/downloadfile?filepath=%2Fuser1%2Fdocs%2Fnone.bin&filename=none.bin").status, 404);
    // No Cookie header goes with this request, so no session is found and the target that worked
    // above answers 401.
    EXPECT_EQ(http(server().port(), "GET", file_).status, 401);
}

TEST_F(Transfers, RedirectGoesToTheSecondListenerWithTheSameTarget) {
    server().setRedirectDownloads(true);
    HttpAnswer first = download(file_, "bytes=10-19");
    ASSERT_EQ(first.status, 302);
    const std::string location = first.header("Location");
    const std::string expected = server().redirectBaseUrl() + file_ + "&ticket=";
    // rfind with position 0 can match only at the very start, so this is a starts-with test. What
    // follows the prefix is the ticket, which the test cannot predict.
    ASSERT_EQ(location.rfind(expected, 0), 0u) << location;
    // Follow it as the client does across origins: the location text as the target, Range again,
    // no cookies; the ticket signs the request in once.
    HttpAnswer second = http(server().redirectPort(), "GET", location, "", {{"Range", "bytes=10-19"}});
    EXPECT_EQ(second.status, 206);
    EXPECT_TRUE(second.body == data_.substr(10, 10));
    // Two entries are expected: the request to the main listener at index 0 and the followed one
    // at index 1. The log keeps the target as it was sent, so the absolute URL must appear there
    // unchanged.
    auto log = server().requests("/core/downloadfile");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].listener, "redirect");
    EXPECT_TRUE(log[1].absoluteForm);
    EXPECT_EQ(log[1].target, location);

    // The request answered with 206 used up the ticket, and no cookie is sent either, so nothing
    // signs this one in.
    EXPECT_NE(http(server().redirectPort(), "GET", location, "", {}).status, 200) << "a ticket is good once";
    const std::string other = server().redirectBaseUrl() +
                              "/core/downloadfile?filepath=%2Fuser1%2Fdocs%2Fother.bin&filename=other.bin&redirect=1";
    // This ticket is unused but was made for data.bin. Put on a target that names other.bin, it no
    // longer matches the target stored with it.
    HttpAnswer fresh = download(file_);
    ASSERT_EQ(fresh.status, 302);
    const std::string ticket = fresh.header("Location").substr(expected.size());
    EXPECT_NE(http(server().redirectPort(), "GET", other + "&ticket=" + ticket, "", {}).status, 200)
        << "a ticket is good only for its own download";
}

TEST_F(Transfers, ChunkedUploadInThreeChunksIsByteExactWithItsDate) {
    // 30001 bytes are sent as 10000, 10000 and 10001, so the last chunk differs in size and ends
    // the file at an odd length.
    const std::string bytes = randomBytes(30001, 11);
    const std::string q = "path=%2Fuser1%2Fdocs%2F&expandzip=0&offset=";
    const std::string date = "&date=2021-03-04%2005%3A06%3A07&overwrite=1";
    EXPECT_NE(upload(q + "0&complete=0" + date, "up load.bin", bytes.substr(0, 10000)).body.find("OK"), std::string::npos);
    // Nothing is visible before the last chunk.
    EXPECT_FALSE(fs::exists(server().localPath("/user1/docs/up load.bin")));
    EXPECT_NE(upload(q + "10000&complete=0" + date, "up load.bin", bytes.substr(10000, 10000)).body.find("OK"),
              std::string::npos);
    // A chunk whose offset is not the bytes staged so far is refused without "OK".
    HttpAnswer bad = upload(q + "5&complete=0" + date, "up load.bin", "xx");
    // Two chunks have staged 20000 bytes, so offset 5 does not fit. The next request continues at
    // 20000 and must succeed, which shows that the refused chunk left the staged bytes alone.
    EXPECT_EQ(bad.body.find("OK"), std::string::npos);
    EXPECT_EQ(bad.body.find("Succeeded"), std::string::npos);
    EXPECT_NE(bad.body.find("offset"), std::string::npos) << bad.body;
    EXPECT_NE(upload(q + "20000&complete=1" + date, "up load.bin", bytes.substr(20000)).body.find("OK"),
              std::string::npos);

    const std::string local = server().localPath("/user1/docs/up load.bin");
    EXPECT_TRUE(readWholeFile(local) == bytes);
    // The date field is taken as UTC: midnight of that day is 1614816000, and 05:06:07 adds 18367
    // seconds.
    struct stat st {};
    ASSERT_EQ(::stat(local.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1614834367);  // 2021-03-04 05:06:07 UTC

    // Read it back through the server.
    EXPECT_TRUE(download("/core/downloadfile?filepath=%2Fuser1%2Fdocs%2Fup%20load.bin&filename=up%20load.bin").body == bytes);
}

TEST_F(Transfers, UploadReplacesAnExistingFileAndOffsetZeroRestarts) {
    const std::string q = "path=%2Fuser1%2Fdocs%2F&expandzip=0&date=2021-03-04%2005%3A06%3A07&overwrite=1";
    // A chunk left over from a failed attempt is dropped when offset 0 comes again.
    upload(q + "&offset=0&complete=0", "data.bin", "stale");
    // "new " is four bytes, so the next chunk has offset 4. Had "stale" been kept, 5 + 4 = 9 bytes
    // would be staged and offset 4 would be refused.
    EXPECT_NE(upload(q + "&offset=0&complete=0", "data.bin", "new ").body.find("OK"), std::string::npos);
    EXPECT_NE(upload(q + "&offset=4&complete=1", "data.bin", "content").body.find("OK"), std::string::npos);
    EXPECT_EQ(readWholeFile(server().localPath("/user1/docs/data.bin")), "new content");

    // The single form commits at once, an empty file included.
    EXPECT_NE(upload(q, "empty.txt", "").body.find("OK"), std::string::npos);
    EXPECT_TRUE(fs::exists(server().localPath("/user1/docs/empty.txt")));
    EXPECT_EQ(fs::file_size(server().localPath("/user1/docs/empty.txt")), 0u);
    // A single chunk with offset 0 and complete=1 is a whole file.
    EXPECT_NE(upload(q + "&offset=0&complete=1", "one.txt", "one").body.find("OK"), std::string::npos);
    EXPECT_EQ(readWholeFile(server().localPath("/user1/docs/one.txt")), "one");
    // A quote arrives escaped the way form encoders write it; '%' otherwise stays as sent.
    EXPECT_NE(upload(q, "say %22hi%22 100%.txt", "q").body.find("OK"), std::string::npos);
    EXPECT_EQ(readWholeFile(server().localPath("/user1/docs/say \"hi\" 100%.txt")), "q");
    // The staging area is left empty, outside the served tree.
    EXPECT_TRUE(fs::is_empty(tempDir().path() / "staging"));
}

TEST_F(Transfers, UploadRefusalsNeverSayOK) {
    const std::string q = "expandzip=0&date=2021-03-04%2005%3A06%3A07&overwrite=1";
    // The cases in order: a missing folder, a path that climbs out of the root, the root itself,
    // another account's area, ".." as file name, a body that is not multipart, a multipart body
    // cut short, a first chunk at offset 4 with nothing staged, and an offset that is not a
    // number.
    struct Case {
        std::string query, name, body, contentType;
    } cases[] = {
        {"path=%2Fuser1%2Fmissing%2F&" + q, "a.txt", multipartBody("a.txt", "x"), kMultipartType},
        {"path=%2Fuser1%2F..%2F..%2F&" + q, "a.txt", multipartBody("a.txt", "x"), kMultipartType},
        {"path=%2F&" + q, "a.txt", multipartBody("a.txt", "x"), kMultipartType},
        {"path=%2Fuser2%2F&" + q, "a.txt", multipartBody("a.txt", "x"), kMultipartType},
        {"path=%2Fuser1%2F&" + q, "..", multipartBody("..", "x"), kMultipartType},
        {"path=%2Fuser1%2F&" + q, "a.txt", "not multipart", "application/x-www-form-urlencoded"},
        {"path=%2Fuser1%2F&" + q, "a.txt", multipartBody("a.txt", "x").substr(0, 120), kMultipartType},
        {"path=%2Fuser1%2F&offset=4&complete=1&" + q, "fresh.txt", multipartBody("fresh.txt", "x"), kMultipartType},
        {"path=%2Fuser1%2F&offset=x&complete=1&" + q, "fresh.txt", multipartBody("fresh.txt", "x"), kMultipartType},
    };
    for (const auto& c : cases) {
        // Sent with http() rather than upload(), because upload() wraps its bytes in a complete
        // multipart body and some cases need a different or a broken one.
        HttpAnswer a = http(server().port(), "POST", "/upload?appname=explorer&" + c.query, c.body, {{"Cookie", cookie_}},
                            c.contentType);
        EXPECT_EQ(a.body.find("OK"), std::string::npos) << c.query << " -> " << a.body;
        EXPECT_EQ(a.body.find("Succeeded"), std::string::npos) << c.query;
        EXPECT_FALSE(a.body.empty()) << c.query;
    }
    // The answer alone is not enough: the fresh.txt cases carry complete=1, so a server that took
    // the chunk in spite of its offset would have created the file.
    EXPECT_FALSE(fs::exists(server().localPath("/user1/fresh.txt")));
    EXPECT_FALSE(fs::exists(server().localPath("/user1/a.txt")));
    // A file locked by another account is not replaced.
    server().setLock("/user1/docs/data.bin", "user2");
    // user1 may normally write here, so the lock held by user2 is what must stop this upload. The
    // file must still hold the bytes from SetUp.
    HttpAnswer locked = upload("path=%2Fuser1%2Fdocs%2F&" + q, "data.bin", "other");
    EXPECT_EQ(locked.body.find("OK"), std::string::npos);
    EXPECT_TRUE(readWholeFile(server().localPath("/user1/docs/data.bin")) == data_);
}

TEST_F(Transfers, ThirtyTwoConcurrentDownloadsAreByteExact) {
    // Eight files of 200000 to 207000 bytes, each with its own seed and size, so a reply with
    // another file's bytes or length cannot match. The vector is complete before the first thread
    // starts and is only read afterwards, so it needs no lock.
    std::vector<std::string> contents;
    for (int i = 0; i < 8; ++i) {
        contents.push_back(randomBytes(200000 + i * 1000, 100 + i));
        testServerWriteFile(server(), "/user1/many/f" + std::to_string(i) + ".bin", contents.back());
    }
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 32; ++t)
        threads.emplace_back([&, t] {
            // Four threads share each file: threads 0, 8, 16 and 24 all read f0. A thread only
            // counts its success, and the check follows after all have joined.
            const int i = t % 8;
            HttpAnswer a = download("/core/downloadfile?filepath=%2Fuser1%2Fmany%2Ff" + std::to_string(i) +
                                    ".bin&filename=f" + std::to_string(i) + ".bin&redirect=1");
            if (a.status == 200 && a.body == contents[static_cast<std::size_t>(i)]) ++good;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(good.load(), 32);
}

// Uploads replace a file with a rename; a download running meanwhile must send one version whole,
// never the length of one and the bytes of the other.
TEST_F(Transfers, DownloadsDuringReplacingUploadsSendOneWholeVersion) {
    // The versions differ in content and in length, so a reply that mixes them, such as one length
    // with the other's bytes, equals neither.
    const std::string versions[] = {randomBytes(300000, 21), randomBytes(120000, 22)};
    const std::string q = "path=%2Fuser1%2Fdocs%2F&expandzip=0&date=2021-03-04%2005%3A06%3A07&overwrite=1";
    // The file must exist before the readers start, or early 404 answers would count as mixed.
    // ASSERT may leave the test here because no thread runs yet; leaving with unjoined threads
    // would end the whole program.
    ASSERT_NE(upload(q, "flip.bin", versions[0]).body.find("OK"), std::string::npos);
    std::atomic<bool> done{false};
    std::atomic<int> downloads{0}, mixed{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t)
        readers.emplace_back([&] {
            while (!done) {
                HttpAnswer a = download("/core/downloadfile?filepath=%2Fuser1%2Fdocs%2Fflip.bin&filename=flip.bin");
                ++downloads;
                if (a.status != 200 || (a.body != versions[0] && a.body != versions[1])) ++mixed;
            }
        });
    int uploads = 0;
    // i starts at 1, so the first upload sends versions[1] over versions[0], and each later one
    // swaps the content again: 200 real changes, ending with versions[0].
    for (int i = 1; i <= 200; ++i) uploads += upload(q, "flip.bin", versions[i % 2]).body.find("OK") != std::string::npos;
    done = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(uploads, 200);
    // With no downloads at all, the check for mixed replies would pass without having tested
    // anything.
    EXPECT_GT(downloads.load(), 0);
    EXPECT_EQ(mixed.load(), 0) << "of " << downloads.load() << " downloads";
}

TEST_F(Transfers, LoginImageIsAPng) {
    HttpAnswer a = download("/core/getcustomimage?type=login");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.header("Content-Type"), "image/png");
    // A PNG file starts with the byte 0x89 followed by the letters "PNG", hence the comparison
    // from offset 1.
    EXPECT_EQ(a.body.substr(1, 3), "PNG");
    EXPECT_EQ(http(server().port(), "GET", "/core/getcustomimage?type=login").status, 401);
}
