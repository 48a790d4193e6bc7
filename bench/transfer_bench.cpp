// zv_transfer_bench [MiB=1024] [runs=3]
//
// Moves one file of that size through the connector (download, then chunked upload in 20 MiB
// chunks as the journal sends them) and through curl (the same download; the same chunk requests
// on one connection) against one in-process stand-in server on 127.0.0.1, and prints both
// throughputs and their ratio (best of the runs; the two clients take turns going first). Every
// file lives in a throw-away folder under the temporary folder and is removed.

#include "connector/ZVConnector.h"
#include "support/FileTestHelpers.h"
#include "testserver/TestServer.h"

#include "common/ZVConnectorDefs.h"

#include <Poco/Event.h>
#include <Poco/File.h>
#include <Poco/Pipe.h>
#include <Poco/Process.h>
#include <Poco/Stopwatch.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Measures how fast the connector and curl move the same bytes to and from a server running inside
// this process. main checks its arguments, writes the source file straight into the server's
// folder, cuts it into chunk files for curl, then runs four phases per run: one download and one
// upload for each client. Each phase times only the transfer, then compares the result with the
// source and deletes it, so the next phase starts without a leftover file. The shortest time of
// each phase survives the runs and mibPerSecond turns it into the printed figures. Any exception
// ends the benchmark with exit code 1.
constexpr std::int64_t kChunk = 20 * 1024 * 1024;

// Fills the file from a xorshift generator with a fixed nonzero start value, so every run writes
// the same bytes; a start of zero would yield only zeros. The last block is cut to what is left,
// so the size need not be a multiple of 1 MiB.
void writePseudoRandom(const std::string& path, std::int64_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::int64_t done = 0; done < size;) {
        for (auto& v : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            v = x;
        }
        const auto n = static_cast<std::streamsize>(std::min<std::int64_t>(size - done, 1 << 20));
        out.write(reinterpret_cast<const char*>(block.data()), n);
        done += n;
    }
    // Checked once at the end: a failed write leaves the stream in its failed state, so an error
    // in any block still shows here.
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Compares in 1 MiB steps, so large files never sit in memory whole. A short last block is
// compared by its gcount; a length that is an exact multiple of 1 MiB takes one more pass that
// reads 0 bytes and sets eof. A file that can't be opened never reaches eof, so the answer is
// false rather than a match of two empty reads.
bool sameBytes(const std::string& a, const std::string& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> bx(1 << 20), by(1 << 20);
    while (x && y) {
        x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
        y.read(by.data(), static_cast<std::streamsize>(by.size()));
        if (x.gcount() != y.gcount() || !std::equal(bx.begin(), bx.begin() + x.gcount(), by.begin())) return false;
    }
    return x.eof() && y.eof();
}

// Returns the seconds from launch to exit, so curl's process start counts towards its time. The
// arguments go to the process as a list without a shell, which is why the & and ; in the URLs and
// form fields need no quoting.
double runCurl(const std::vector<std::string>& args) {
    Poco::Stopwatch watch;
    watch.start();
    Poco::ProcessHandle handle = Poco::Process::launch("curl", args);
    const int rc = handle.wait();
    watch.stop();
    if (rc != 0) throw std::runtime_error("curl exited with " + std::to_string(rc));
    // Poco's stopwatch counts microseconds.
    return static_cast<double>(watch.elapsed()) / 1e6;
}

// For example, 1073741824 bytes in 2 seconds give 1024 / 2 = 512 MiB/s.
double mibPerSecond(std::int64_t bytes, double seconds) { return static_cast<double>(bytes) / (1 << 20) / seconds; }

}  // namespace

const char* const kUsage =
    "usage: zv_transfer_bench [MiB] [runs]\n"
    "\n"
    "Moves one file of MiB mebibytes (default 1024) through the connector and through curl against\n"
    "an in-process stand-in server on 127.0.0.1, runs times each (default 3), and prints both\n"
    "throughputs and their ratio. Needs curl on PATH; files live under the temporary folder.\n";

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        // Only digits pass, so a sign or a unit such as "-5" or "1G" is refused, as is a third
        // argument.
        if (a.empty() || a.find_first_not_of("0123456789") != std::string::npos || i > 2) {
            std::cerr << "zv_transfer_bench: unexpected argument " << a << "\n" << kUsage;
            return 2;
        }
    }
    // Zero is raised to 1, so there is always at least one chunk to send and no division of an
    // empty transfer.
    const std::int64_t mib = argc > 1 ? std::max<std::int64_t>(1, std::atoll(argv[1])) : 1024;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::int64_t size = mib * 1024 * 1024;
    try {
        // Declared before the server and the connector, so it is destroyed after them, also when
        // an exception unwinds the block.
        zvtest::TempDir scratch;
        zvtest::Options options;
        options.root = scratch.str() + "/root";
        options.stagingDir = scratch.str() + "/staging";
        options.logRequests = false;  // the log would keep every body in memory
        options.redirectListener = false;
        zvtest::Account account;
        account.name = "user1";
        account.password = "pw1";
        options.accounts = {account};
        zvtest::TestServer server(options);
        server.start();

        const std::string remote = server.localPath("/user1/big.bin");
        writePseudoRandom(remote, size);
        // The uploads of both clients land in this folder; it is made on disk directly, without a
        // request.
        Poco::File(server.localPath("/user1/up")).createDirectories();

        const std::string cookieText = server.mintSsoCookie("user1");
        std::string user;
        const Zarvex::CookieList cookies = Zarvex::tokenizeCookies(cookieText, user);
        // curl gets the connector's own cookies as one header, so both act in the same session.
        // Two cookies a=1 and b=2 become "a=1; b=2".
        std::string cookieHeader;
        for (const auto& c : cookies) cookieHeader += (cookieHeader.empty() ? "" : "; ") + c.getName() + "=" + c.getValue();
        RecordList settings{std::make_shared<RecordMap>(
            RecordMap{{Zarvex::URL_KEY, server.baseUrl()}})};
        Zarvex::ZVConnector connector(settings, false, "ZarvexDrive", cookies);

        const std::string downloadUrl =
            server.baseUrl() + "/core/downloadfile?filepath=%2Fuser1%2Fbig.bin&filename=&redirect=1";
        const std::string local = scratch.str() + "/download.bin";

        // Chunk files for curl's upload, cut once (not timed): curl sends a file per request.
        std::vector<std::string> parts;
        {
            std::ifstream in(remote, std::ios::binary);
            std::vector<char> buffer(static_cast<std::size_t>(kChunk));
            // A 50 MiB file gives offsets of 0, 20 and 40 MiB and parts of 20, 20 and 10 MiB. The
            // default 1024 MiB gives 52 parts, the last one 4 MiB.
            for (std::int64_t offset = 0; offset < size; offset += kChunk) {
                const auto n = static_cast<std::streamsize>(std::min(kChunk, size - offset));
                in.read(buffer.data(), n);
                parts.push_back(scratch.str() + "/part" + std::to_string(parts.size()));
                // The temporary stream closes at the end of the statement, so the part is complete
                // on disk before curl opens it.
                std::ofstream(parts.back(), std::ios::binary).write(buffer.data(), n);
            }
        }

        // Starts far above any real time, so the first run always replaces it.
        double bestConnectorDown = 1e30, bestCurlDown = 1e30, bestConnectorUp = 1e30, bestCurlUp = 1e30;
        for (int run = 0; run < runs; ++run) {
            // Whoever moves first after the previous phase is measured slower on this machine (the
            // kernel's page state after a 1 GiB file is written and removed), whatever the client: so
            // the two take turns going first, in both directions, and every phase is checked so each
            // follows the same work.
            const bool connectorFirst = run % 2 == 0;
            std::string error;
            Poco::Stopwatch watch;

            auto connectorDownload = [&]() {
                // Restarting clears the previous phase's time, since both connector phases share
                // this watch.
                watch.restart();
                if (!connector.downloadFile("/user1/big.bin", "", local, error)) throw std::runtime_error(error);
                watch.stop();
                bestConnectorDown = std::min(bestConnectorDown, watch.elapsed() / 1e6);
                // Compared after the watch has stopped, so reading both files doesn't count.
                if (!sameBytes(local, remote)) throw std::runtime_error("connector download differs");
                Poco::File(local).remove();
            };
            auto curlDownload = [&]() {
                bestCurlDown = std::min(bestCurlDown, runCurl({"-s", "-f", "-o", local, "-H", "Cookie: " + cookieHeader,
                                                               downloadUrl}));
                if (!sameBytes(local, remote)) throw std::runtime_error("curl download differs");
                Poco::File(local).remove();
            };
            // Upload: connector in 20 MiB chunks over one connection, curl with the same requests.
            auto connectorUpload = [&]() {
                // Nothing sets this event during the upload.
                Poco::Event never;
                watch.restart();
                // The chunk size equals that of the part files, so both clients split the data at
                // the same offsets.
                if (!connector.chunkedUploadFile("/user1/up", remote, error, never, "explorer", kChunk, "", ""))
                    throw std::runtime_error(error);
                watch.stop();
                bestConnectorUp = std::min(bestConnectorUp, watch.elapsed() / 1e6);
                if (!sameBytes(server.localPath("/user1/up/big.bin"), remote))
                    throw std::runtime_error("connector upload differs");
                Poco::File(server.localPath("/user1/up/big.bin")).remove();
            };
            auto curlUpload = [&]() {
                std::vector<std::string> args;
                for (std::size_t i = 0; i < parts.size(); ++i) {
                    // --next begins a new request with its own options, so each group below
                    // repeats the cookie and flags. One curl process for all parts is what lets it
                    // keep its connection.
                    if (i > 0) args.push_back("--next");
                    const bool last = i + 1 == parts.size();
                    // For 50 MiB the offsets are 0, 20971520 and 41943040, and only the third
                    // request carries complete=1. The fixed filename makes every part belong to
                    // big.bin instead of part0, part1 and so on. The empty "Expect:" stops curl
                    // from waiting for a 100-continue answer before it sends a body.
                    args.insert(args.end(),
                                {"-s", "-f", "-o", "/dev/null", "-H", "Cookie: " + cookieHeader, "-H", "Expect:", "-F",
                                 "filedata=@" + parts[i] + ";filename=big.bin;type=application/octet-stream",
                                 server.baseUrl() + "/upload?appname=explorer&path=%2Fuser1%2Fup&expandzip=0&offset=" +
                                     std::to_string(static_cast<std::int64_t>(i) * kChunk) +
                                     (last ? "&complete=1" : "&complete=0") + "&date=&overwrite=1"});
                }
                bestCurlUp = std::min(bestCurlUp, runCurl(args));
                // Comparing the assembled file checks every part, beyond what curl's single exit
                // code tells.
                if (!sameBytes(server.localPath("/user1/up/big.bin"), remote))
                    throw std::runtime_error("curl upload differs");
                Poco::File(server.localPath("/user1/up/big.bin")).remove();
            };

            if (connectorFirst) {
                connectorDownload();
                curlDownload();
                connectorUpload();
                curlUpload();
            } else {
                curlDownload();
                connectorDownload();
                curlUpload();
                connectorUpload();
            }
        }
        server.stop();

        const double cd = mibPerSecond(size, bestConnectorDown), kd = mibPerSecond(size, bestCurlDown);
        const double cu = mibPerSecond(size, bestConnectorUp), ku = mibPerSecond(size, bestCurlUp);
        std::printf("file %lld MiB over 127.0.0.1, best of %d runs\n", static_cast<long long>(mib), runs);
        // The ratio is connector over curl: 600 against 400 MiB/s prints 1.50x, so above 1 the
        // connector was faster.
        std::printf("download  connector %8.1f MiB/s   curl %8.1f MiB/s   ratio %.2fx\n", cd, kd, cd / kd);
        std::printf("upload    connector %8.1f MiB/s   curl %8.1f MiB/s   ratio %.2fx\n", cu, ku, cu / ku);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "zv_transfer_bench: " << e.what() << std::endl;
        return 1;
    }
}
