// Extended attributes, extra times and flags on real files: names live in the "user." namespace,
// the list shows only that namespace, and failures answer like the system calls they stand for.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/FileAttributes.h"
#include "support/FileTestHelpers.h"

using namespace Zarvex::Platform;

namespace {

// Exercises the attribute, time and flag wrappers on a real file and a symbolic link to it, both
// made anew in a temporary folder for each test. Values go in through the wrappers and are read
// back with the raw system call, so a naming mistake made the same way in set and get would still
// show. Failures are checked as a return of -1 plus an errno value. The temporary folder must be
// on a file system that keeps user attributes, and the first test also needs root for the trusted
// namespace.
class FileAttributesTest : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = dir_ / "file.txt";
        link_ = dir_ / "link";
        zvtest::writeWholeFile(file_, "content");
        ASSERT_EQ(::symlink(file_.c_str(), link_.c_str()), 0);
    }

    // Asks twice, as listxattr callers do: a null buffer of size 0 yields the length, the second
    // call fills a buffer of exactly that size and must report the same length.
    std::vector<std::string> listed(const std::string& path, int options = kAttributeNoFollow) {
        const ssize_t n = listAttributes(path, nullptr, 0, options);
        EXPECT_GE(n, 0) << std::strerror(errno);
        // A failed query gives -1, which would turn into a huge size if cast directly, so it is
        // clamped to an empty buffer.
        std::string buffer(static_cast<std::size_t>(n < 0 ? 0 : n), '\0');
        EXPECT_EQ(listAttributes(path, buffer.data(), buffer.size(), options), n);
        std::vector<std::string> names;
        // Names lie one after another, each closed by a NUL. The step runs after the body, so
        // names is never empty there: for "ab", NUL, "c", NUL the index goes 0, 3, 5 and stops at
        // the size.
        for (std::size_t i = 0; i < buffer.size(); i += names.back().size() + 1)
            names.emplace_back(buffer.c_str() + i);
        return names;
    }
    std::string raw(const std::string& path, const std::string& name) {
        char value[256];
        const ssize_t n = ::lgetxattr(path.c_str(), name.c_str(), value, sizeof(value));
        return n < 0 ? "<none>" : std::string(value, static_cast<std::size_t>(n));
    }

    zvtest::TempDir dir_;
    std::string file_;
    std::string link_;
};

TEST_F(FileAttributesTest, NamesAreKeptInTheUserNamespaceAndListedWithoutIt) {
    ASSERT_EQ(setAttribute(file_, "com.example.tag", "blue", 4, 0, kAttributeNoFollow), 0) << std::strerror(errno);
    EXPECT_EQ(raw(file_, "user.com.example.tag"), "blue");
    char value[16] = {};
    EXPECT_EQ(getAttribute(file_, "com.example.tag", nullptr, 0, 0, kAttributeNoFollow), 4);  // length query
    EXPECT_EQ(getAttribute(file_, "com.example.tag", value, sizeof(value), 0, kAttributeNoFollow), 4);
    EXPECT_EQ(std::string(value, 4), "blue");

    // The platform's own namespaces are none of the user's business.
    ASSERT_EQ(::lsetxattr(file_.c_str(), "trusted.zvtest", "x", 1, 0), 0) << "needs root: " << std::strerror(errno);
    EXPECT_EQ(listed(file_), std::vector<std::string>{"com.example.tag"});
    EXPECT_EQ(raw(file_, "trusted.zvtest"), "x");

    EXPECT_EQ(removeAttribute(file_, "com.example.tag", kAttributeNoFollow), 0);
    EXPECT_EQ(raw(file_, "user.com.example.tag"), "<none>");
    EXPECT_TRUE(listed(file_).empty());
}

TEST_F(FileAttributesTest, FailuresAnswerLikeTheSystemCalls) {
    // Two bytes are too few for the six of "abcdef" and for the list entry "long" with its NUL,
    // which takes five. The attribute set next must exist before the table runs, or the value row
    // would answer ENODATA instead of ERANGE.
    char small[2];
    ASSERT_EQ(setAttribute(file_, "long", "abcdef", 6, 0, 0), 0);
    const std::string missing = dir_ / "missing";
    struct Case {
        const char* what;
        std::function<long long()> call;
        int expected;
    };
    const Case cases[] = {
        {"a missing attribute", [&] { return getAttribute(file_, "nothing", small, 2, 0, 0); }, ENODATA},
        {"removing a missing attribute", [&] { return removeAttribute(file_, "nothing", 0); }, ENODATA},
        {"too small a value buffer", [&] { return getAttribute(file_, "long", small, 2, 0, 0); }, ERANGE},
        {"too small a list buffer", [&] { return listAttributes(file_, small, 2, 0); }, ERANGE},
        {"a position other than 0 (set)", [&] { return setAttribute(file_, "p", "x", 1, 7, 0); }, EINVAL},
        {"a position other than 0 (get)", [&] { return getAttribute(file_, "long", small, 2, 3, 0); }, EINVAL},
        {"a file that is not there", [&] { return getAttribute(missing, "long", small, 2, 0, 0); }, ENOENT},
        // This platform keeps user attributes off symbolic links; with the option the link itself is meant.
        {"a link, not followed", [&] { return setAttribute(link_, "l", "x", 1, 0, kAttributeNoFollow); }, EPERM},
    };
    for (const Case& c : cases) {
        // Without the reset a value left by the row before could pass: the first two rows both
        // expect ENODATA.
        errno = 0;
        EXPECT_EQ(c.call(), -1) << c.what;
        EXPECT_EQ(errno, c.expected) << c.what << ": " << std::strerror(errno);
    }
    // Without the option the link's target is meant.
    EXPECT_EQ(setAttribute(link_, "through", "t", 1, 0, 0), 0);
    // Read on the file itself without following links, so the value found here was stored on the
    // target.
    EXPECT_EQ(raw(file_, "user.through"), "t");
}

TEST_F(FileAttributesTest, ExtraTimesAndFlagsAsFarAsThisPlatformKeepsThem) {
    struct stat st {};
    ASSERT_EQ(::lstat(file_.c_str(), &st), 0);
    timespec t{};
    // Nothing touches the file between lstat and this call, so the change time must match to the
    // nanosecond.
    ASSERT_EQ(getExtraTime(file_, ExtraTime::Change, t, kOptionNoFollow), 0);
    EXPECT_EQ(t.tv_sec, st.st_ctim.tv_sec);
    EXPECT_EQ(t.tv_nsec, st.st_ctim.tv_nsec);
    // The birth time, where the file system records one, is never after the last change.
    if (getExtraTime(file_, ExtraTime::Creation, t, kOptionNoFollow) == 0)
        EXPECT_LE(t.tv_sec, st.st_ctim.tv_sec);
    else
        EXPECT_EQ(errno, ENOTSUP);

    errno = 0;
    EXPECT_EQ(getExtraTime(file_, ExtraTime::Backup, t, kOptionNoFollow), -1);
    EXPECT_EQ(errno, ENOTSUP);
    // Creation and change times may be readable, yet setting them is refused just like the backup
    // time.
    for (ExtraTime which : {ExtraTime::Creation, ExtraTime::Change, ExtraTime::Backup}) {
        errno = 0;
        EXPECT_EQ(setExtraTime(file_, which, t, kOptionNoFollow), -1);
        EXPECT_EQ(errno, ENOTSUP);
    }

    EXPECT_EQ(changeFlags(file_, 0, kOptionNoFollow), 0);
    errno = 0;
    EXPECT_EQ(changeFlags(file_, 0x2, kOptionNoFollow), -1);
    EXPECT_EQ(errno, ENOTSUP);
    errno = 0;
    // Flags of 0 succeed on an existing file, so ENOENT here shows that the path is looked up even
    // when no flag is asked for.
    EXPECT_EQ(changeFlags(dir_ / "missing", 0, kOptionNoFollow), -1);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
