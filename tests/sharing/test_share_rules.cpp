// The advanced share window's rules without the toolkit: limit validators, public-access codes,
// the link editor's front part and the mail's recipient pattern.

#include "sharing/ShareOptionRules.h"

#include <gtest/gtest.h>

using namespace Zarvex;

// Feeds literal inputs to free functions and compares what they return, so the tests share no
// state and can run in any order. A limit check answers with an outcome plus a value, a message or
// both, and the table says which of them counts. Access codes are checked in both directions, from
// flags to code and from code to flags. The last test covers the helpers that cut, match and parse
// strings.
TEST(ShareRules, LimitValidators) {
    struct Case {
        bool upload;  // else the download limit
        bool limited;
        const char* text;
        LimitCheck::Outcome outcome;
        const char* value;    // when not refused
        const char* message;  // when refused or asked
    };
    using O = LimitCheck;
    // The upload maximum is inclusive: 1000000 passes and 1000001 is refused. Accepted text comes
    // back as typed, so "007" keeps its zeros, while an unlimited row ignores "junk" and yields
    // "0". The 20-digit row exceeds a signed 64-bit integer and must still get the maximum
    // message, not the one for invalid numbers. Zero differs by kind: uploads ask, downloads
    // refuse.
    const Case cases[] = {
        {true, false, "junk", O::Accepted, "0", ""},
        {true, true, "25", O::Accepted, "25", ""},
        {true, true, "1000000", O::Accepted, "1000000", ""},
        {true, true, "007", O::Accepted, "007", ""},
        {true, true, "1000001", O::Refused, "", "Maximum Upload Size Limit is 1 TB."},
        {true, true, "12345678901234567890", O::Refused, "", "Maximum Upload Size Limit is 1 TB."},
        {true, true, "", O::Refused, "", "Upload size text box is empty. Please provide a value."},
        {true, true, " 5", O::Refused, "", "Upload Limit is not a valid number. "},
        {true, true, "5 ", O::Refused, "", "Upload Limit is not a valid number. "},
        {true, true, "-1", O::Refused, "", "Upload Limit is not a valid number. "},
        {true, true, "1.5", O::Refused, "", "Upload Limit is not a valid number. "},
        {true, true, "ten", O::Refused, "", "Upload Limit is not a valid number. "},
        {true, true, "00", O::AskZero, "00",
         "Setting Upload Size Limit to 0 is equivalent to setting limit to 'Unlimited'. Do you want to continue?"},
        {false, false, "junk", O::Accepted, "0", ""},
        {false, true, "7", O::Accepted, "7", ""},
        {false, true, "007", O::Accepted, "007", ""},
        {false, true, "0", O::Refused, "", "Restrict Downloads Limit cannot be 0. "},
        {false, true, "1000001", O::Refused, "", "Maximum Restrict Downloads Limit is 1 million."},
        {false, true, "", O::Refused, "", "Restrict Downloads Limit text box is empty. Please provide a value."},
        {false, true, "-1", O::Refused, "", "Restrict Downloads Limit is not a valid number. "},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(std::string(tc.upload ? "upload " : "download ") + tc.text);
        const LimitCheck check = tc.upload ? checkUploadSize(tc.limited, tc.text) : checkDownloadLimit(tc.limited, tc.text);
        EXPECT_EQ(check.outcome, tc.outcome);
        // An AskZero row passes this condition and the next one, so "00" has both its value and
        // its question checked. Accepted rows check the value alone and Refused rows the message
        // alone.
        if (tc.outcome != O::Refused) {
            EXPECT_EQ(check.value, tc.value);
        }
        if (tc.outcome != O::Accepted) {
            EXPECT_EQ(check.message, tc.message);
        }
    }
}

TEST(ShareRules, PublicAccessCodes) {
    std::vector<std::pair<std::string, int>> offered;
    for (const auto& c : publicAccessChoices()) offered.emplace_back(c.text, c.code);
    EXPECT_EQ(offered, (std::vector<std::pair<std::string, int>>{{"View + Download", 1},
                                                                 {"View + Upload", 11},
                                                                 {"View + Download + Upload", 3},
                                                                 {"View Only", 9},
                                                                 {"Upload Only", 5}}));
    // The codes add up as access 1, upload 2, upload-only 4 and view-only 8, with the arguments in
    // the order access, upload, view-only, upload-only. The next line, access with view-only,
    // gives 1 + 8 = 9.
    EXPECT_EQ(publicAccessCode(1, 1, 0, 0), 3);
    EXPECT_EQ(publicAccessCode(1, 0, 1, 0), 9);
    EXPECT_EQ(publicAccessCode(1, 0, 0, 1), 5);
    EXPECT_EQ(publicAccessCode(0, 0, 0, 0), 0);
    EXPECT_EQ(publicAccessCode(-1, 2, 0, 0), 3);  // any non-zero counts
    struct Flags {
        int code, access, upload, viewOnly, uploadOnly;
    };
    // Code 11 is 1 + 2 + 8, so it must come back with upload and view-only both set.
    for (const Flags& f : {Flags{1, 1, 0, 0, 0}, Flags{11, 1, 1, 1, 0}, Flags{3, 1, 1, 0, 0}, Flags{9, 1, 0, 1, 0},
                           Flags{5, 1, 0, 0, 1}}) {
        SCOPED_TRACE(f.code);
        const PublicAccessFlags out = publicAccessFlags(f.code);
        EXPECT_EQ((std::vector<int>{out.access, out.upload, out.viewOnly, out.uploadOnly}),
                  (std::vector<int>{f.access, f.upload, f.viewOnly, f.uploadOnly}));
    }
}

TEST(ShareRules, LinkFrontRecipientsAndLeadingIntegers) {
    // The cut is at the last slash, which goes too; text without a slash comes back whole.
    EXPECT_EQ(linkFront("https://h/url/abc"), "https://h/url");
    EXPECT_EQ(linkFront("https://h/url/"), "https://h/url");
    EXPECT_EQ(linkFront("abc"), "abc");

    struct Recipients {
        const char* text;
        bool ok;
    };
    // Addresses are joined by a bare comma: a space after it, or an empty entry at either end or
    // in the middle, fails the whole list.
    for (const Recipients& r : {Recipients{"ann@example.com", true}, Recipients{"ANN@EXAMPLE.COM", true},
                                Recipients{"a@b.com,c@d.org", true}, Recipients{"a@b.com, c@d.org", false},
                                Recipients{"a@b.com,", false}, Recipients{",a@b.com", false},
                                Recipients{"a@b.com,,c@d.org", false}, Recipients{"a@hostxy", true},
                                Recipients{"a@hxy", false}, Recipients{"", false}, Recipients{"ann", false},
                                Recipients{" ann@example.com", false}}) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(validRecipients(r.text), r.ok);
    }

    EXPECT_EQ(leadingInteger("5000"), 5000);
    EXPECT_EQ(leadingInteger(" 12abc"), 12);
    EXPECT_EQ(leadingInteger("-999"), -999);
    EXPECT_EQ(leadingInteger("abc"), 0);
    EXPECT_EQ(leadingInteger(""), 0);
    // The exact result is left open; it only has to stay above 1000000 instead of wrapping to a
    // small or negative number.
    EXPECT_GT(leadingInteger("99999999999999999999999"), 1000000);  // no overflow
}
