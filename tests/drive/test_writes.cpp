// Writes through a real mount: positioned and sparse writes, a truncate while the file is open,
// many files open at once and a rename while open all keep the bytes exact, on the volume and on
// the server.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/DriveTestEnv.h"
#include "support/Watchdog.h"

namespace fs = std::filesystem;
using zvtest::randomBytes;

namespace {

// Writes bytes at offset through fd and into the model of what the file must hold.
void writeAt(int fd, std::string& model, const std::string& bytes, off_t offset) {
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()))
        << std::strerror(errno);
    const std::size_t end = static_cast<std::size_t>(offset) + bytes.size();
    if (model.size() < end) model.resize(end, '\0');
    model.replace(static_cast<std::size_t>(offset), bytes.size(), bytes);
}

class WritePathTest : public zvtest::DriveTest {
protected:
    int openAt(const std::string& drivePath) {
        const int fd = ::open(at(drivePath).c_str(), O_RDWR | O_CREAT, 0644);
        EXPECT_GE(fd, 0) << drivePath << ": " << std::strerror(errno);
        return fd;
    }
    /// Each file ("name" in My Files) holds its model on the volume, and on the server once sent.
    void expectEverywhere(const std::vector<std::pair<std::string, std::string>>& files) {
        for (const auto& [name, model] : files)
            EXPECT_EQ(zvtest::readWholeFile(at("/My Files/" + name)), model) << name;
        ASSERT_TRUE(replayed(std::chrono::seconds(120)));
        for (const auto& [name, model] : files) EXPECT_EQ(serverRead("/user1/" + name), model) << name;
    }
};

TEST_F(WritePathTest, WritesAtOffsetsAndPastTheEndLandExactly) {
    zvtest::Watchdog watchdog(std::chrono::seconds(120), "positioned writes");
    const struct {
        std::size_t length;
        off_t offset;
    } writes[] = {
        {200000, 0},       // more than one kernel request
        {10, 5},           // inside, overwriting
        {4096, 199990},    // across the end
        {7, 1 << 20},      // past the end: a hole of zeros before it
        {131072, 65536},   // a whole request's worth in the middle
        {1, 0},
    };
    std::string model;
    const int fd = openAt("/My Files/positioned.bin");
    ASSERT_GE(fd, 0);
    unsigned seed = 1;
    for (const auto& w : writes) writeAt(fd, model, randomBytes(w.length, seed++), w.offset);
    ASSERT_EQ(::fsync(fd), 0) << std::strerror(errno);
    ASSERT_EQ(::close(fd), 0);
    expectEverywhere({{"positioned.bin", model}});
}

TEST_F(WritePathTest, ATruncateWhileTheFileIsOpenIsKeptByTheWritesAfterIt) {
    zvtest::Watchdog watchdog(std::chrono::seconds(120), "truncate while open");
    serverWrite("/user1/shrink.bin", randomBytes(300000, 7));
    std::string model = serverRead("/user1/shrink.bin");
    const int fd = ::open(at("/My Files/shrink.bin").c_str(), O_RDWR);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    writeAt(fd, model, randomBytes(5000, 8), 1000);
    ASSERT_EQ(::ftruncate(fd, 2000), 0) << std::strerror(errno);
    model.resize(2000);
    writeAt(fd, model, "tail", 4000);  // past the new end
    // Through the path, as another program would, while this one still holds the file open.
    ASSERT_EQ(::truncate(at("/My Files/shrink.bin").c_str(), 3000), 0) << std::strerror(errno);
    model.resize(3000);
    writeAt(fd, model, randomBytes(100, 9), 2950);
    ASSERT_EQ(::close(fd), 0);
    expectEverywhere({{"shrink.bin", model}});
}

TEST_F(WritePathTest, ManyFilesOpenAtOnceEachKeepTheirOwnBytes) {
    zvtest::Watchdog watchdog(std::chrono::seconds(240), "many open files");
    constexpr int kFiles = 64;
    std::vector<int> fds;
    std::vector<std::string> models(kFiles);
    for (int i = 0; i < kFiles; ++i) {
        fds.push_back(openAt("/My Files/open-" + std::to_string(i) + ".bin"));
        ASSERT_GE(fds.back(), 0);
    }
    // Interleaved: every file has a write in flight between two writes of any other.
    for (int round = 0; round < 4; ++round)
        for (int i = 0; i < kFiles; ++i)
            writeAt(fds[i], models[i], randomBytes(3000 + i, static_cast<unsigned>(round * kFiles + i)),
                    static_cast<off_t>(round) * 2000);
    // Closed in another order than opened: a release never takes another file's descriptor.
    for (int i = kFiles - 1; i >= 0; i -= 2) ASSERT_EQ(::close(fds[i]), 0);
    for (int i = 0; i < kFiles; i += 2) writeAt(fds[i], models[i], "after", 1);
    for (int i = 0; i < kFiles; i += 2) ASSERT_EQ(::close(fds[i]), 0);
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < kFiles; ++i) files.emplace_back("open-" + std::to_string(i) + ".bin", models[i]);
    expectEverywhere(files);
}

TEST_F(WritePathTest, WritesAfterARenameOrAReplacementGoToTheFileNowAtThePath) {
    zvtest::Watchdog watchdog(std::chrono::seconds(120), "rename while open");
    std::string moved;
    const int fd = openAt("/My Files/before.txt");
    ASSERT_GE(fd, 0);
    writeAt(fd, moved, "first part;", 0);
    ASSERT_EQ(::rename(at("/My Files/before.txt").c_str(), at("/My Files/after.txt").c_str()), 0)
        << std::strerror(errno);
    writeAt(fd, moved, "second part", 11);
    // A new file under the old name while the first is still open: its bytes are its own.
    std::string fresh;
    const int other = openAt("/My Files/before.txt");
    ASSERT_GE(other, 0);
    writeAt(other, fresh, "fresh", 0);
    writeAt(fd, moved, "!", 22);
    ASSERT_EQ(::close(other), 0);
    ASSERT_EQ(::close(fd), 0);
    expectEverywhere({{"after.txt", moved}, {"before.txt", fresh}});
}

}  // namespace
