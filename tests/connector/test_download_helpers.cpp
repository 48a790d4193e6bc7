// Pieces of the download path that need no server: bounded copy, the stepped seek past 4 GiB,
// the speed text, the Range value and where a redirect may lead.

#include "connector/TransferUtils.h"
#include "connector/ZVConnector.h"

#include "support/TestServerFixture.h"

#include <Poco/File.h>
#include <Poco/FileStream.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace Zarvex;

TEST(CopyStream64, CopiesAtMostNAndStopsAtEnd) {
    struct Case {
        std::size_t input;
        std::int64_t n;
        std::int64_t copied;
    };
    const Case cases[] = {{20000, 10000, 10000}, {5000, 10000, 5000}, {8192, 8192, 8192}, {100, 0, 0}};
    for (const Case& c : cases) {
        std::string data(c.input, '\0');
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
        std::istringstream in(data);
        std::ostringstream out;
        EXPECT_EQ(copyStream64(in, out, c.n), c.copied) << c.input << "/" << c.n;
        EXPECT_EQ(out.str(), data.substr(0, static_cast<std::size_t>(c.copied)));
    }
}

TEST(LargeFileSeek, WritesBeyondFourGiBIntoASparseFile) {
    zvtest::TempDir dir;
    const std::string path = dir.str() + "/sparse.bin";
    const std::int64_t offset = 5LL * 1024 * 1024 * 1024 + 3;  // several 2^31 - 1 steps
    Poco::File(path).createFile();
    Poco::File(path).setSize(static_cast<Poco::File::FileSize>(offset));  // sparse: no blocks written
    {
        Poco::FileOutputStream out(path, std::ios::out | std::ios::in | std::ios::binary);
        ASSERT_TRUE(ZVConnectorlargeFileSeekgOut(out, offset));
        out << "TAIL";
    }
    EXPECT_EQ(Poco::File(path).getSize(), static_cast<Poco::File::FileSize>(offset + 4));
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset - 1);
    char got[5] = {};
    in.read(got, 5);
    EXPECT_EQ(std::string(got, 5), std::string("\0TAIL", 5));
}

TEST(SpeedText, UnitFollowsTheByteCount) {
    EXPECT_EQ(ZVConnector::getPrintableSpeedValue(2000000, 2000000), "0.953674 MB/s");
    EXPECT_EQ(ZVConnector::getPrintableSpeedValue(500, 1000000), "500 Bytes/s");
    EXPECT_EQ(ZVConnector::getPrintableSpeedValue(1ull << 31, 4000000), "0.5 GB/s");
    EXPECT_EQ(ZVConnector::getPrintableSpeedValue(2048, 1000000), "2 KB/s");
}

TEST(RangeHeader, EachEndLeftOutWhenOpen) {
    EXPECT_EQ(rangeHeaderValue(-1, -1), "");
    EXPECT_EQ(rangeHeaderValue(100, -1), "bytes=100-");
    EXPECT_EQ(rangeHeaderValue(-1, 50), "bytes=-50");
    EXPECT_EQ(rangeHeaderValue(0, 99), "bytes=0-99");
}

TEST(Redirect, ResolvesAndTellsTheOrigin) {
    // The address of the redirected request: relative Locations resolve against it.
    const Poco::URI request("http://127.0.0.1:8080/core/downloadfile?filepath=%2Fa&redirect=1");
    struct Case {
        const char* location;
        bool ok;
        const char* target;
        bool sameOrigin;
    };
    const Case cases[] = {
        {"/core/downloadfile?x=1", true, "http://127.0.0.1:8080/core/downloadfile?x=1", true},
        {"blob?ticket=1", true, "http://127.0.0.1:8080/core/blob?ticket=1", true},  // beside the request
        {"?ticket=2", true, "http://127.0.0.1:8080/core/downloadfile?ticket=2", true},
        {"../node/blob", true, "http://127.0.0.1:8080/node/blob", true},
        {"//127.0.0.1:9090/a", true, "http://127.0.0.1:9090/a", false},  // network-path: another origin
        {"http://127.0.0.1:8080/a", true, "http://127.0.0.1:8080/a", true},
        {"http://127.0.0.1:9090/a", true, "http://127.0.0.1:9090/a", false},  // another port
        {"https://127.0.0.1:8080/a", true, "https://127.0.0.1:8080/a", false},  // another scheme
        {"http://files.example.com:8080/a", true, "http://files.example.com:8080/a", false},
        {"ftp://127.0.0.1/a", false, "", false},
        {"", false, "", false},
        {"/a\r\nX-Injected: 1", false, "", false},
        {"/a b", false, "", false},
        // Control characters without any blank beside them: each could still split the request line.
        {"/a\r\nX-Injected:1", false, "", false},
        {"/a\rb", false, "", false},
        {"/a\nb", false, "", false},
        {"/a\tb", false, "", false},
        {"/a\x7f", false, "", false},
        {"http://127.0.0.1:8080/a\x01b", false, "", false},
    };
    for (const Case& c : cases) {
        RedirectTarget target;
        std::string why;
        const bool ok = resolveRedirect(request, c.location, target, why);
        EXPECT_EQ(ok, c.ok) << c.location << " " << why;
        if (!ok || !c.ok) continue;
        EXPECT_EQ(target.target, c.target) << c.location;
        EXPECT_EQ(target.sameOrigin, c.sameOrigin) << c.location;
    }
}

// Which 200/206 replies may be saved for a request: start, end as downloadFile takes them.
TEST(DownloadReply, FitsTheRequest) {
    struct Case {
        int status;
        const char* length;
        const char* range;
        std::int64_t start, end;
        bool fits;
    };
    const Case cases[] = {
        {200, "1000", "", -1, -1, true},
        {200, "1000", "", 100, -1, true},  // the whole file: replaces it
        {200, "-5", "", -1, -1, false},    // a negative length would read as an empty body
        {206, "1000", "bytes 0-999/1000", -1, -1, true},
        {206, "4", "bytes 0-3/1000", -1, -1, false},  // a part is not the whole file
        {206, "4", "", -1, -1, false},
        {206, "4", "bytes 0-3/*", -1, -1, false},
        {206, "900", "bytes 100-999/1000", 100, -1, true},
        {206, "900", "", 100, -1, false},  // a part must say which part it is
        {206, "900", "bytes 0-899/1000", 100, -1, false},
        {206, "100", "bytes 0-99/1000", 0, 99, true},
        {206, "50", "bytes 0-49/50", 0, 99, true},  // a short file ends inside what was asked
        {206, "50", "bytes 950-999/1000", -1, 50, true},
        {206, "60", "bytes 940-999/1000", -1, 50, false},  // more than the last 50
        {206, "50", "bytes 900-949/1000", -1, 50, false},  // not the file's end
        {206, "900", "bytes 100-/1000", 100, -1, false},
        {206, "900", "items 100-999/1000", 100, -1, false},
        {206, "900", "bytes 999-100/1000", 100, -1, false},
        {206, "6442450944", "bytes 5368709120-11811160063/11811160064", 5368709120LL, -1, true},
        // The length must be the part's: a short body would replace the file, a long one spill over.
        {206, "10", "bytes 0-999/1000", -1, -1, false},
        {206, "", "bytes 0-999/1000", -1, -1, false},  // chunked: no length of its own
        {206, "5000", "bytes 100-5099/10000", 100, 199, false},  // beyond the asked end
        {206, "100", "bytes 100-199/10000", 100, 199, true},
        // Numbers are digits and nothing else.
        {200, "+5", "", -1, -1, false},
        {200, " 5", "", -1, -1, false},
        {200, "5x", "", -1, -1, false},
        {200, "99999999999999999999", "", -1, -1, false},
        {206, "+900", "bytes 100-999/1000", 100, -1, false},
        {206, "900", "bytes +100-999/1000", 100, -1, false},
        {206, "900", "bytes 100-999/1000x", 100, -1, false},
        {206, "900", "bytes 100-999/1000 trailing", 100, -1, false},
        {206, "900", "bytes 100-999/+1000", 100, -1, false},
        {206, "900", "bytes  100-999/1000", 100, -1, false},
        {206, "900", "bytes 100-999/*", 100, -1, true},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(downloadReplyFits(c.status, c.length, c.range, c.start, c.end, why), c.fits)
            << c.status << " [" << c.range << "] " << c.start << "/" << c.end << " " << why;
        if (!c.fits) {
            EXPECT_FALSE(why.empty());
        }
    }
}
