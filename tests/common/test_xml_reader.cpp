// The flat record model of server replies, and what a hostile reply must not be able to do.

#include <gtest/gtest.h>

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "common/ZVConnectorXmlParser.h"
#include "support/FileTestHelpers.h"

namespace {

using Fields = RecordMap;

std::vector<Fields> parse(const std::string& recordName, const std::string& xml) {
    std::istringstream in(xml);
    std::vector<Fields> out;
    for (const auto& r : MorvixXmlParser::parseMorvixXML(recordName, in)) out.push_back(*r);
    return out;
}

struct Case {
    const char* name;
    const char* xml;
    std::vector<Fields> records;
};

class XmlReplies : public ::testing::TestWithParam<Case> {};

TEST_P(XmlReplies, BecomeFlatRecords) {
    const Case& c = GetParam();
    EXPECT_EQ(parse("entry", c.xml), c.records);
}

INSTANTIATE_TEST_SUITE_P(
    Reader, XmlReplies,
    ::testing::Values(
        Case{"TwoEntries",
             "<entries><entry><name>a</name><size>1</size></entry><entry><name>b</name></entry></entries>",
             {{{"name", "a"}, {"size", "1"}}, {{"name", "b"}}}},
        Case{"BlanksKept", "<r><entry><name>  a b  </name></entry></r>", {{{"name", "  a b  "}}}},
        // Text after a child element is appended to the child's value; the parent gets no key.
        Case{"TextAroundChild", "<r><entry><A>x<B>y</B>z</A></entry></r>", {{{"B", "yz"}}}},
        Case{"PrettyPrintedGroup", "<r><entry>\n  <P>\n    <R>1</R>\n  </P>\n</entry></r>",
             {{{"R", "1\n  "}}}},
        Case{"NoRecords", "<r><name>a</name></r>", {}},
        Case{"EmptyRecord", "<r><entry/></r>", {{}}},
        Case{"EmptyLeaf", "<r><entry><name/></entry></r>", {{{"name", ""}}}},
        Case{"RepeatedLeafKeepsLast", "<r><entry><n>1</n><n>2</n></entry></r>", {{{"n", "2"}}}},
        Case{"EntitiesAndCdataDecoded", "<r><entry><t>a&amp;b<![CDATA[<c>]]></t></entry></r>",
             {{{"t", "a&b<c>"}}}},
        Case{"PrefixesIgnored", "<x:r xmlns:x='urn:z'><x:entry><x:name>a</x:name></x:entry></x:r>",
             {{{"name", "a"}}}},
        Case{"CaseSensitiveRecordName", "<r><Entry><name>a</name></Entry></r>", {}},
        Case{"MalformedAfterTwoRecords",
             "<r><entry><name>a</name></entry><entry><name>b</name></entry><entry><name>c</nam",
             {{{"name", "a"}}, {{"name", "b"}}}},
        // A record element inside an open record must neither duplicate nor mix records: the outer
        // record keeps its own fields, whatever stands before, inside or after the inner one.
        Case{"NestedRecordIgnored",
             "<r><entry><name>docs</name><type>dir</type><path>/u/docs</path><size></size>"
             "<entry><name>a.txt</name><type>file</type><path>/u/docs/a.txt</path><size>5</size>"
             "<modified>2</modified></entry>"
             "<modified>1</modified></entry>"
             "<entry><name>b.txt</name><type>file</type><size>7</size></entry></r>",
             {{{"name", "docs"}, {"type", "dir"}, {"path", "/u/docs"}, {"size", ""}, {"modified", "1"}},
              {{"name", "b.txt"}, {"type", "file"}, {"size", "7"}}}},
        Case{"NestedRecordsAtDepth",
             "<r><entry><name>out<entry><entry><name>deep</name></entry><size>9</size></entry>er</name></entry></r>",
             {{{"name", "outer"}}}},
        Case{"NestedMetaIgnored", "<r><entry><meta><total>9</total></meta><name>a</name></entry></r>",
             {{{"name", "a"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XmlReader, MetaRecordsStayApart) {
    ZVXmlHandler handler("entry");
    MorvixXmlParser::parseText(handler,
                               "<r><meta><total>2</total></meta><entry><name>a</name></entry></r>");
    ASSERT_EQ(handler.getMetaData().size(), 1u);
    EXPECT_EQ(*handler.getMetaData()[0], (Fields{{"total", "2"}}));
    ASSERT_EQ(handler.getParsedData().size(), 1u);
    EXPECT_EQ(*handler.getParsedData()[0], (Fields{{"name", "a"}}));
}

TEST(XmlReader, RecordsAreSharedNotCopied) {
    ZVXmlHandler handler("entry");
    MorvixXmlParser::parseText(handler, "<r><entry><name>a</name></entry></r>");
    RecordList first = handler.getParsedData();
    RecordList second = handler.getParsedData();
    EXPECT_EQ(first[0].get(), second[0].get());
}

// A reply must never make the client read a local file or fetch anything through an entity. Each
// file would parse when read and put its secret into a record, so a leak shows in the values.
// Keys take one pointer each, the names kept once; a reply that makes up more names than are kept
// gets keys with copies of their own, which read, copy and order like any other.
TEST(XmlReader, KeysReadLikeTheirTextsPastTheBoundOfKeptNames) {
    const std::size_t names = RecordKey::MAX_SHARED + 200;
    std::string xml = "<r><entry>";
    for (std::size_t i = 0; i < names; ++i) xml += "<k" + std::to_string(i) + ">" + std::to_string(i) + "</k" + std::to_string(i) + ">";
    xml += "<name>last</name></entry></r>";
    std::vector<Fields> records = parse("entry", xml);
    ASSERT_EQ(records.size(), 1u);
    Fields copy = records[0];
    records.clear();  // the copy's keys must not lean on the parsed record's
    ASSERT_EQ(copy.size(), names + 1);
    for (std::size_t i = 0; i < names; i += 97) {
        const std::string key = "k" + std::to_string(i);
        ASSERT_EQ(copy.count(key), 1u) << key;
        EXPECT_EQ(copy.at(key), std::to_string(i));
        EXPECT_EQ(copy.find(key.c_str())->first, key);
    }
    EXPECT_EQ(copy["name"], "last");
    // Ordered by their texts, as std::string keys are.
    EXPECT_TRUE(std::is_sorted(copy.begin(), copy.end(), [](const auto& a, const auto& b) {
        return std::string(a.first) < std::string(b.first);
    }));
    Fields moved = std::move(copy);
    moved.erase("k5");
    EXPECT_EQ(moved.count("k5"), 0u);
    EXPECT_EQ(moved.size(), names);
    EXPECT_EQ(std::string("key ") + moved.begin()->first, "key k0");
}

TEST(XmlReader, KeysMadeOnManyThreadsAtOnceAreTheSame) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 2000; ++i) {
                const std::string text = "thread-key-" + std::to_string((i * (t + 1)) % 300);
                RecordMap r{{text, "v"}, {"name", "n"}};
                if (r.begin()->first != "name" || r.find(text) == r.end() || r.find(text)->first != text) ++wrong;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(XmlReader, ExternalEntitiesAreNeverResolved) {
    zvtest::TempDir dir;
    const std::string text = "file://" + (dir / "secret.txt");
    const std::string dtd = "file://" + (dir / "secret.dtd");
    zvtest::writeWholeFile(dir / "secret.txt", "TOP-SECRET");
    zvtest::writeWholeFile(dir / "secret.dtd", "<!ENTITY leak \"TOP-SECRET\">");
    const std::vector<std::string> docs = {
        "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY x SYSTEM '" + text + "'>]><r><entry><name>&x;</name></entry></r>",
        "<?xml version='1.0'?><!DOCTYPE r SYSTEM '" + dtd + "'><r><entry><name>&leak;</name></entry></r>",
        "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY % p SYSTEM '" + dtd +
            "'> %p;]><r><entry><name>&leak;</name></entry></r>",
    };
    for (const auto& doc : docs) {
        for (const auto& rec : parse("entry", doc))
            for (const auto& [k, v] : rec) EXPECT_EQ(v.find("TOP-SECRET"), std::string::npos) << doc;
    }
}

class CollectingChannel : public Poco::Channel {
public:
    void log(const Poco::Message& msg) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(msg.getText());
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

TEST(XmlReader, ParseErrorIsLoggedOnRoot) {
    Poco::AutoPtr<CollectingChannel> channel(new CollectingChannel);
    Poco::Logger& root = Poco::Logger::get("root");
    Poco::AutoPtr<Poco::Channel> previous(root.getChannel(), true);
    root.setChannel(channel);
    parse("entry", "<r><entry>");
    root.setChannel(previous);
    ASSERT_EQ(channel->lines.size(), 1u);
    EXPECT_EQ(channel->lines[0].rfind("parseMorvixXML : ", 0), 0u) << channel->lines[0];
}

}  // namespace
