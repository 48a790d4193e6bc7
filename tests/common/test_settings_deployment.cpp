// Deployment files, branding, the property-list reader and the defaults list.

#include <gtest/gtest.h>

#include <Poco/Exception.h>
#include <Poco/Logger.h>
#include <Poco/StreamChannel.h>

#include <sstream>

#include "common/PLISTHandler.h"
#include "common/StaticUtils.h"
#include "common/ZVDefaultCfg.h"
#include "support/SettingsTestEnv.h"

using Zarvex::StaticUtils;
using Zarvex::ZVDefaultCfg;

namespace {

// Each test gets its own env by value, built before the test body and destroyed after it. A
// deployment file written by one test is therefore not found by the next, and a test that needs
// one has to write it itself.
class Deployment : public ::testing::Test {
protected:
    void writeCustom(const std::string& xml) { zvtest::writeWholeFile(env.deployment() / "custom.xml", xml); }
    zvtest::SettingsEnv env;
};

TEST_F(Deployment, ReadXmlTakesTheDeploymentFolderAndConfigRecords) {
    // A missing file gives an empty list, not an exception.
    EXPECT_TRUE(StaticUtils::readXml("config.xml").empty());
    // The empty loglevel is there on purpose: an element without text must stay in the record as
    // "", which the merge with other sources treats differently from a missing key.
    zvtest::writeWholeFile(env.deployment() / "config.xml",
                      zvtest::configXml({{{"url", "https://a"}, {"loglevel", ""}}, {{"url", "https://b"}}}));
    const RecordList records = StaticUtils::readXml("config.xml");
    // An ASSERT, because the lines below index into the list and would read past its end if a
    // record were missing.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(*records[0], (RecordMap{{"url", "https://a"}, {"loglevel", ""}}));
    EXPECT_EQ(records[1]->at("url"), "https://b");
}

TEST_F(Deployment, MalformedConfigGivesNothingAndSaysWhyOnStandardError) {
    // The first record is complete and only the second is cut off. The result must still be empty:
    // a record read before the error is not handed out, so callers don't work with half a file.
    zvtest::writeWholeFile(env.deployment() / "config.xml", "<root><config><url>https://a</url></config><config>");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(StaticUtils::readXml("config.xml").empty());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(err.empty());
    // The message ends its own line, so whatever is printed next starts on a new one.
    EXPECT_EQ(err.back(), '\n');

    testing::internal::CaptureStderr();
    // parseXml works on text instead of a file name and takes the name of the record element as
    // its second argument. Malformed text has the same outcome as a malformed file.
    EXPECT_TRUE(StaticUtils::parseXml("<a><b>", "config").empty());
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    const RecordList payload = StaticUtils::parseXml(zvtest::configXml({{{"k", "v"}}}, "item"), "item");
    ASSERT_EQ(payload.size(), 1u);
    EXPECT_EQ(payload[0]->at("k"), "v");
}

// The marker text sits in files that only an external entity or DTD could bring in. The test
// doesn't say whether such a document is refused or read with an empty value: both pass, as long
// as the marker is in no value.
TEST_F(Deployment, ExternalEntitiesAreNeverRead) {
    zvtest::writeWholeFile(env.home() / "secret.txt", "TOPSECRET");
    zvtest::writeWholeFile(env.home() / "secret.dtd", "<!ENTITY leak \"TOPSECRET\">");  // would parse if read
    const std::string text = "file://" + env.home() / "secret.txt";
    const std::string dtd = "file://" + env.home() / "secret.dtd";
    // Three routes to an outside file: a general entity that names the text file itself, an
    // external DTD that would declare the entity, and a parameter entity that would pull in the
    // same DTD from inside the document.
    for (const std::string& head : {"<!DOCTYPE r [<!ENTITY leak SYSTEM \"" + text + "\">]>",
                                    "<!DOCTYPE r SYSTEM \"" + dtd + "\">",
                                    "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + dtd + "\"> %p;]>"}) {
        SCOPED_TRACE(head);
        zvtest::writeWholeFile(env.deployment() / "config.xml",
                               "<?xml version=\"1.0\"?>" + head + "<r><config><url>&leak;</url></config></r>");
        // The parser may complain about these documents. The text is captured and dropped, since
        // only the records matter here.
        testing::internal::CaptureStderr();
        const RecordList records = StaticUtils::readXml("config.xml");
        testing::internal::GetCapturedStderr();
        for (const Record& r : records)
            for (const auto& [k, v] : *r) EXPECT_EQ(v.find("TOPSECRET"), std::string::npos);
    }
}

// All cases run in one process while custom.xml changes between them, so the four getters have to
// read the file anew on each call. A value remembered from an earlier case would fail the next
// one.
TEST_F(Deployment, BrandingTable) {
    // The built-in addresses, as given without any "custom.xml".
    const std::string kDefaultSupport = StaticUtils::getSupportURL();
    const std::string kDefaultUpdate = StaticUtils::getUpdateURL();
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // "begins with".
    EXPECT_EQ(kDefaultSupport.rfind("https://", 0), 0u);
    EXPECT_EQ(kDefaultUpdate.rfind("https://", 0), 0u);
    struct Case {
        const char* what;
        std::string xml;  // "" = no custom.xml
        std::string product, company, support, update;
    };
    // Branding counts only when the file holds exactly one "config" record: two records, another
    // record name or a parse error give the built-in values. An empty value is not the same as a
    // missing one. An empty productname gives "CustomOstrel", an empty company gives "Zarvex", and
    // the two addresses stay empty.
    const Case cases[] = {
        {"no file", "", "Zarvex Pelvane2", "Zarvex", kDefaultSupport, kDefaultUpdate},
        {"all set",
         zvtest::configXml({{{"productname", "Acme Drive"}, {"company", "Acme"}, {"supporturl", "https://s"},
                             {"macupdateurl", "https://u"}}}),
         "Acme Drive", "Acme", "https://s", "https://u"},
        {"empty values",
         zvtest::configXml({{{"productname", ""}, {"company", ""}, {"supporturl", ""}, {"macupdateurl", ""}}}),
         "CustomOstrel", "Zarvex", "", ""},
        {"two records", zvtest::configXml({{{"productname", "A"}}, {{"productname", "B"}}}), "Zarvex Pelvane2",
         "Zarvex", kDefaultSupport, kDefaultUpdate},
        {"other record name", zvtest::configXml({{{"productname", "A"}}}, "custom"), "Zarvex Pelvane2", "Zarvex",
         kDefaultSupport, kDefaultUpdate},
        {"malformed", "<root><config><productname>A", "Zarvex Pelvane2", "Zarvex", kDefaultSupport, kDefaultUpdate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed first, because the "no file" case writes nothing and must not meet a leftover.
        // When there is no file, remove just fails, which is fine here.
        std::remove((env.deployment() / "custom.xml").c_str());
        if (!c.xml.empty()) writeCustom(c.xml);
        testing::internal::CaptureStderr();
        EXPECT_EQ(StaticUtils::getProductName(), c.product);
        EXPECT_EQ(StaticUtils::getCompanyName(), c.company);
        EXPECT_EQ(StaticUtils::getSupportURL(), c.support);
        EXPECT_EQ(StaticUtils::getUpdateURL(), c.update);
        testing::internal::GetCapturedStderr();
    }
}

// Needs a machine without this framework under /Library, since the path is fixed and isn't
// redirected to a temporary folder.
TEST(FusePlist, MissingFrameworkGivesEmptyMapAndAnErrorLine) {
    std::ostringstream captured;
    // StreamChannel writes the bare message text and a newline, without time or level, so the
    // output can be compared exactly below.
    Poco::AutoPtr<Poco::StreamChannel> channel(new Poco::StreamChannel(captured));
    Poco::Logger& root = Poco::Logger::get("root");
    // The second argument makes the AutoPtr add a reference of its own. Without it, setChannel
    // would drop the last reference to the old channel and there would be nothing left to put
    // back.
    Poco::AutoPtr<Poco::Channel> old(root.getChannel(), true);
    root.setChannel(channel);
    EXPECT_TRUE(StaticUtils::getOSXFusePlist().empty());
    // Put back before captured goes out of scope: the logger outlives this test and would
    // otherwise write to a destroyed stream.
    root.setChannel(old);
    EXPECT_EQ(captured.str(),
              "getOSXFusePlist PLIST Path /Library/Frameworks/OSXFUSE.framework/Versions/Current/Resources/Info.plist"
              " does not exist\n");
}

// Wraps the content of the top dictionary in the usual property-list header, DOCTYPE included, so
// the cases give only keys and values. An exception from the reader is not caught here and fails
// the calling test.
std::map<std::string, std::string> parsePlist(const std::string& body) {
    std::map<std::string, std::string> out;
    std::istringstream in(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\"><dict>" +
        body + "</dict></plist>");
    Zarvex::readPlist(in, out);
    return out;
}

TEST(PlistReader, Table) {
    using Map = std::map<std::string, std::string>;
    // Only string values are kept; integer, real, date and true are passed over together with
    // their keys. Keys and values are trimmed, and the first value of a repeated key wins. Nesting
    // is flattened: an array gives its first string to the key before it, and "outer" gets nothing
    // because "inner" follows before any string does.
    const std::pair<std::string, Map> cases[] = {
        {"<key>a</key><string>x</string><key>b</key><integer>5</integer><key>c</key><string>  y \n</string>",
         Map{{"a", "x"}, {"c", "y"}}},
        {"<key>a</key><string>first</string><key>a</key><string>second</string>", Map{{"a", "first"}}},
        {"<key>list</key><array><string>p</string><string>q</string></array>", Map{{"list", "p"}}},
        {"<key>outer</key><dict><key>inner</key><string>v</string></dict>", Map{{"inner", "v"}}},
        {"<key>e</key><string></string>", Map{{"e", ""}}},
        {"<key>t</key><true/><key>d</key><date>2020-01-01T00:00:00Z</date><key>r</key><real>1.5</real>", Map{}},
        {"<key> spaced </key><string>v</string>", Map{{"spaced", "v"}}},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(parsePlist(body), expected) << body;

    // A string before any key is ignored.
    std::map<std::string, std::string> out;
    std::istringstream in("<plist><array><string>lost</string></array></plist>");
    Zarvex::readPlist(in, out);
    EXPECT_TRUE(out.empty());
}

// Pairs finished before the error stay in the caller's map although the call throws. Here "a" is
// complete, while the string for "b" is still open when the closing dict tag breaks the parse, so
// "b" is not stored.
TEST(PlistReader, MalformedKeepsWhatCameBefore) {
    std::map<std::string, std::string> out;
    std::istringstream in("<plist><dict><key>a</key><string>x</string><key>b</key><string>y</dict>");
    EXPECT_ANY_THROW(Zarvex::readPlist(in, out));
    EXPECT_EQ(out, (std::map<std::string, std::string>{{"a", "x"}}));
}

TEST(PlistReader, ExternalEntitiesAreNeverRead) {
    zvtest::TempDir dir;
    zvtest::writeWholeFile(dir / "secret.txt", "TOPSECRET");
    zvtest::writeWholeFile(dir / "secret.dtd", "<!ENTITY leak \"TOPSECRET\">");  // would parse if read
    const std::string text = "file://" + (dir / "secret.txt");
    const std::string dtd = "file://" + (dir / "secret.dtd");
    // Property lists name a DTD of their own: it is never read either.
    for (const std::string& head : {"<!DOCTYPE plist [<!ENTITY leak SYSTEM \"" + text + "\">]>",
                                    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"" + dtd + "\">",
                                    "<!DOCTYPE plist [<!ENTITY % p SYSTEM \"" + dtd + "\"> %p;]>"}) {
        SCOPED_TRACE(head);
        std::map<std::string, std::string> out;
        std::istringstream in("<?xml version=\"1.0\"?>" + head +
                              "<plist><dict><key>before</key><string>ok</string>"
                              "<key>a</key><string>&leak;</string></dict></plist>");
        try {
            Zarvex::readPlist(in, out);
        } catch (const Poco::Exception&) {
            // Refusing the entity may end the parse; what came before it stays.
        }
        for (const auto& [k, v] : out) EXPECT_EQ(v.find("TOPSECRET"), std::string::npos) << k;
        // Only the first head declares the entity inside the document, so the parse must get as
        // far as the "before" pair. The other two may be refused earlier, and nothing is asked of
        // them.
        if (head.find("leak SYSTEM") != std::string::npos) {
            EXPECT_EQ(out["before"], "ok");  // read before the entity
        }
    }
}

TEST(DefaultsList, ReadFromPreferencesAndExpanded) {
    zvtest::SettingsEnv env;
    // Pins the value that ${USER} expands to, whoever runs the test.
    zvtest::ScopedEnv user("USER", std::string("alice"));
    EXPECT_EQ(ZVDefaultCfg::getPlistPath(), env.home() / ".config/net.zarvexdrive.zarvex.defaultcfg.plist");
    // Without the file the list is simply empty; constructing it doesn't throw.
    EXPECT_TRUE(ZVDefaultCfg().defaults.empty());

    zvtest::writeWholeFile(ZVDefaultCfg::getPlistPath(),
                      "<plist><dict><key>drivecachelocation</key><string>${HOME}/Cache/${USER}</string>"
                      "<key>plain</key><string>as is</string></dict></plist>");
    const ZVDefaultCfg cfg;
    // The map keeps the text as written, and placeholders are replaced only by getExpandedString.
    // Code that reads defaults directly gets the raw "${HOME}".
    EXPECT_EQ(cfg.defaults.at("drivecachelocation"), "${HOME}/Cache/${USER}");
    EXPECT_EQ(cfg.getExpandedString("drivecachelocation"), env.home().str() + "/Cache/alice");
    EXPECT_EQ(cfg.getExpandedString("plain"), "as is");
    // An absent key gives "", the same as a key with an empty value. Look in defaults where the
    // difference matters.
    EXPECT_EQ(cfg.getExpandedString("absent"), "");

    // Cut off inside the second key. The constructor swallows the reader's exception and keeps the
    // pair that was already complete.
    zvtest::writeWholeFile(ZVDefaultCfg::getPlistPath(), "<plist><dict><key>a</key><string>x</string><key>");
    EXPECT_EQ(ZVDefaultCfg().defaults, (std::map<std::string, std::string>{{"a", "x"}}));
}

TEST(DefaultsList, ExpandString) {
    // The trailing slash is deliberate: it must be dropped, or "${HOME}/Cache" would expand to
    // "/Users/alice//Cache".
    zvtest::ScopedEnv home("HOME", std::string("/Users/alice/"));
    {
        zvtest::ScopedEnv user("USER", std::string("alice"));
        EXPECT_EQ(Zarvex::getCurrentHomePath(), "/Users/alice");
        EXPECT_EQ(ZVDefaultCfg::expandString("${HOME}/Cache/${USER}"), "/Users/alice/Cache/alice");
        // Each occurrence is replaced, not just the first.
        EXPECT_EQ(ZVDefaultCfg::expandString("${USER}${USER}"), "alicealice");
        EXPECT_EQ(ZVDefaultCfg::expandString("no placeholders"), "no placeholders");
    }
    // With the variable unset the placeholder stays in the text as it is, instead of turning into
    // an empty path part.
    zvtest::ScopedEnv noUser("USER", std::nullopt);
    EXPECT_EQ(ZVDefaultCfg::expandString("${HOME}/${USER}"), "/Users/alice/${USER}");
}

}  // namespace
