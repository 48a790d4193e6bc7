// Pieces of the upload path that need no server: the date text, the name split, the multipart
// frame and which replies accept a chunk.

#include "connector/TransferUtils.h"

#include <Poco/DateTime.h>

#include <gtest/gtest.h>

using namespace Zarvex;

// Poco's utcTime() counts 100-nanosecond steps from the 1582 start of the Gregorian calendar, so
// Unix seconds passed here would give another date. The result is already percent-encoded: 5:06:07
// becomes 05%3A06%3A07, and encoding it again would turn each % into %25.
TEST(UploadDate, SortableUtcTextEncodedForTheQuery) {
    const Poco::DateTime when(2021, 3, 4, 5, 6, 7);
    EXPECT_EQ(UtilGetUTCTimeStrFromUTCTimestamp(when.timestamp().utcTime()), "2021-03-04%2005%3A06%3A07");
}

TEST(SplitFolder, LastPieceIsTheName) {
    struct Case {
        const char* path;
        const char* folderBefore;
        const char* name;
        const char* folder;
    };
    // Only a forward slash separates, so a\b is one name. Without a slash the folder keeps its
    // earlier value, and an empty path changes neither output.
    const Case cases[] = {
        {"/a/b/c.txt", "", "c.txt", "/a/b/"}, {"c.txt", "x/", "c.txt", "x/"}, {"a\\b", "", "a\\b", ""},
        {"a/b/", "", "", "a/b/"},           {"", "keep/", "unchanged", "keep/"},
    };
    for (const Case& c : cases) {
        // A filled-in start value tells an output left alone (the empty path) from one set to
        // empty (a/b/).
        std::string name = "unchanged";
        std::string folder = c.folderBefore;
        splitFolder(c.path, name, folder);
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(folder, c.folder) << c.path;
    }
}

TEST(Multipart, RandomBoundaryAndEscapedName) {
    const MultipartEnvelope one = makeMultipartEnvelope("report.txt");
    const MultipartEnvelope two = makeMultipartEnvelope("report.txt");
    EXPECT_NE(one.boundary, two.boundary);
    EXPECT_EQ(one.opening, "--" + one.boundary +
                               "\r\nContent-Disposition: form-data; name=\"filedata\"; filename=\"report.txt\"\r\n"
                               "Content-Type: application/octet-stream\r\n\r\n");
    // The leading line break belongs to the delimiter, not to the file's bytes.
    EXPECT_EQ(one.closing, "\r\n--" + one.boundary + "--\r\n");
    EXPECT_EQ(one.contentType(), "multipart/form-data; boundary=" + one.boundary);
    // The argument is the file's size alone; the frame's two parts are added to it.
    EXPECT_EQ(one.contentLength(10), static_cast<std::int64_t>(one.opening.size() + one.closing.size() + 10));

    // A quote or a line break in a name can neither end the parameter nor start a header.
    const MultipartEnvelope evil = makeMultipartEnvelope("a\"b\r\nX-Evil: 1.txt");
    // Only the quote, CR and LF are encoded here; the colon and the spaces stay as they are.
    EXPECT_NE(evil.opening.find("filename=\"a%22b%0D%0AX-Evil: 1.txt\"\r\n"), std::string::npos) << evil.opening;
    EXPECT_EQ(evil.opening.find("\r\nX-Evil"), std::string::npos);
}

TEST(UploadAcceptance, StatusOkAndAWholeWord) {
    struct Case {
        int status;
        const char* body;
        bool accepted;
    };
    // Markup and line breaks end a word, as in <result>OK</result>, while an adjoining letter
    // makes it another word.
    const Case cases[] = {
        {200, "OK", true},
        {200, "Upload Succeeded", true},
        {200, "OK\r\n", true},
        {200, "<result>OK</result>", true},
        {200, "Invalid TOKEN", false},  // "OK" inside a word
        {200, "BLOCKED", false},
        {200, "NOK", false},
        {200, "OKAY", false},
        {200, "Succeededx", false},
        {200, "", false},
        {200, "Error: quota\r\nexceeded", false},
        {500, "OK", false},  // an error status is never success
        {401, "Succeeded", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isUploadAccepted(c.status, c.body), c.accepted) << c.status << " [" << c.body << "]";
    EXPECT_EQ(removeCrLf("Error: quota\r\nexceeded\r\n"), "Error: quotaexceeded");
    EXPECT_EQ(removeCrLf("a\rb\nc"), "a\rb\nc");  // only the pairs go
}
