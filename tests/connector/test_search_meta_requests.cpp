// The search request and the metadata requests against the stand-in server: exact bodies, what
// comes back, and the result rule of the metadata changes.

#include "support/ConnectorRequestTables.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace Zarvex;
using namespace zvconn;

namespace {

class SearchMetaTest : public RequestTableFixture {};

using Opt = std::optional<std::string>;
using Attributes = std::map<std::string, std::string>;

/// The search arguments; absent optional values unless a case sets them.
struct SearchArgs {
    std::string text = "report";
    std::string folder = "/a b";
    Opt minSize, maxSize, modifiedStart, modifiedEnd;
    Opt scope = std::string("1");
    Opt start, resultType;
    Attributes attributes;
    int attributeCount = 0;
    Opt pageSize, maxResults;
    bool refresh = false;
};

bool search(ZVConnector& c, const SearchArgs& a, RecordList& entries, RecordList& meta) {
    return c.doSearch(a.text, a.folder, a.minSize, a.maxSize, a.modifiedStart, a.modifiedEnd, a.scope, a.start,
                      a.resultType, a.attributes, a.attributeCount, a.pageSize, a.maxResults, a.refresh, entries,
                      meta);
}

const std::string SEARCH_TAIL = "&searchattr_total=0&start=0&size=50&maxsearchentries=50";

}  // namespace

TEST_F(SearchMetaTest, SearchBodyHoldsTheFourteenFieldsInOrder) {
    struct Case {
        const char* label;
        std::function<void(SearchArgs&)> set;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"defaults", [](SearchArgs&) {},
         "searchstring=report&searchloc=%2Fa%20b&minsize=0&maxsize=0&modifiedstart=&modifiedend=&searchscope=1"
         "&searchresulttype=" + SEARCH_TAIL},
        {"metadata-only scope drops the text", [](SearchArgs& a) { a.scope = "3"; },
         "searchstring=&searchloc=%2Fa%20b&minsize=0&maxsize=0&modifiedstart=&modifiedend=&searchscope=3"
         "&searchresulttype=" + SEARCH_TAIL},
        {"absent scope counts as names and contents", [](SearchArgs& a) { a.scope.reset(); },
         "searchstring=report&searchloc=%2Fa%20b&minsize=0&maxsize=0&modifiedstart=&modifiedend=&searchscope=1"
         "&searchresulttype=" + SEARCH_TAIL},
        {"refresh", [](SearchArgs& a) { a.refresh = true; },
         "searchstring=report&searchloc=%2Fa%20b&minsize=0&maxsize=0&modifiedstart=&modifiedend=&searchscope=1"
         "&searchresulttype=" + SEARCH_TAIL + "&refresh=1"},
        {"every value given",
         [](SearchArgs& a) {
             a.text = "q&a=1+2%";
             a.minSize = "10";
             a.maxSize = "2000";
             a.modifiedStart = "2024-01-02";
             a.modifiedEnd = "2024-12-31";
             a.scope = "2";
             a.start = "50";
             a.resultType = "file";
             a.pageSize = "50";
             a.maxResults = "-1";
         },
         "searchstring=q%26a%3D1%2B2%25&searchloc=%2Fa%20b&minsize=10&maxsize=2000&modifiedstart=2024-01-02"
         "&modifiedend=2024-12-31&searchscope=2&searchresulttype=file&searchattr_total=0&start=50&size=50"
         "&maxsearchentries=-1"},
        {"attribute conditions: names as they are, values encoded, count as passed",
         [](SearchArgs& a) {
             a.attributes = {{"searchattr0_value", "R&D = 1"}, {"searchattr0_id", "7"}, {"searchattr0_type", "1"}};
             a.attributeCount = 5;
         },
         "searchstring=report&searchloc=%2Fa%20b&minsize=0&maxsize=0&modifiedstart=&modifiedend=&searchscope=1"
         "&searchresulttype=&searchattr0_id=7&searchattr0_type=1&searchattr0_value=R%26D%20%3D%201"
         "&searchattr_total=5&start=0&size=50&maxsearchentries=50"},
    };
    std::vector<WireCase> wire;
    for (const auto& tc : cases) {
        SearchArgs args;
        tc.set(args);
        wire.push_back({tc.label,
                        [args](ZVConnector& c) {
                            RecordList entries, meta;
                            return search(c, args, entries, meta);
                        },
                        "/core/dosearch", tc.body});
    }
    auto c = signedIn();
    expectWire(*c, wire, [](const std::string&) { return zvtest::ScriptedReply{200, {}, "<entries/>"}; });
}

TEST_F(SearchMetaTest, SearchRepliesAndFailures) {
    auto c = signedIn();
    LogCapture log;
    RecordList entries{oldRecord()}, meta{oldRecord()};

    server().script("/core/dosearch",
                    {200, {}, zvtest::recordsXml("entries", "entry", {{{"name", "a.txt"}}, {{"name", "b.txt"}}},
                                                 {{{"status", "done"}, {"total", "2"}}})});
    ASSERT_TRUE(search(*c, SearchArgs{}, entries, meta));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(recordValue(entries[1], "name"), "b.txt");
    ASSERT_EQ(meta.size(), 1u);
    EXPECT_EQ(recordValue(meta.front(), "total"), "2");
    EXPECT_TRUE(log.contains("2 entries received for saerchstring: report", Poco::Message::PRIO_INFORMATION));

    server().script("/core/dosearch", {200, {}, zvtest::recordsXml("entries", "entry", {})});
    ASSERT_TRUE(search(*c, SearchArgs{}, entries, meta));
    EXPECT_TRUE(entries.empty());
    EXPECT_TRUE(meta.empty());
    EXPECT_TRUE(log.contains("0 entries received for saerchstring: report", Poco::Message::PRIO_INFORMATION));

    // Not XML: false, the parser's text logged, both lists untouched.
    entries = {oldRecord()};
    meta = {oldRecord()};
    const RecordList keptEntries = entries, keptMeta = meta;
    server().script("/core/dosearch", {500, {}, NOT_XML});
    log.clear();
    EXPECT_FALSE(search(*c, SearchArgs{}, entries, meta));
    EXPECT_EQ(entries, keptEntries);
    EXPECT_EQ(meta, keptMeta);
    bool parserLine = false;
    for (const auto& line : log.lines()) parserLine = parserLine || (line.rfind("doSearch", 0) == 0 && line.size() > 8);
    EXPECT_TRUE(parserLine) << log.all();

    // A field name that could add fields is refused before anything is sent.
    server().clearRequests();
    SearchArgs injected;
    injected.attributes = {{"a&admin=1", "x"}};
    EXPECT_FALSE(search(*c, injected, entries, meta));
    EXPECT_TRUE(server().requests("/core/dosearch").empty());
    EXPECT_EQ(entries, keptEntries);

    // Not signed in: nothing sent.
    auto anonymous = connector(settings());
    EXPECT_FALSE(search(*anonymous, SearchArgs{}, entries, meta));
    EXPECT_TRUE(log.contains("doSearchNot authenticated.", Poco::Message::PRIO_ERROR));
    EXPECT_TRUE(server().requests("/core/dosearch").empty());
    EXPECT_EQ(entries, keptEntries);
}

TEST_F(SearchMetaTest, MetadataBodies) {
    RecordList meta, sets;
    std::string error;
    const std::vector<WireCase> cases = {
        {"sets for search, empty path",
         [&](ZVConnector& c) { return c.getMetadatasetsForSearch("", meta, sets, error); },
         "/core/getmetadatasetsforsearch", "fullpath="},
        {"available sets", [&](ZVConnector& c) { return c.getAvailableMetadataSets("/user1/a b", meta, sets, error); },
         "/core/getavailablemetadatasets", "fullpath=%2Fuser1%2Fa%20b"},
        {"associated sets", [&](ZVConnector& c) { return c.getAssociatedMetadataSets("/user1/x", meta, sets, error); },
         "/core/getmetadatavalues", "fullpath=%2Fuser1%2Fx"},
        {"attach", [&](ZVConnector& c) { return c.addMetaDatasetToFileObject("/user1/x", "12", error); },
         "/core/addsettofileobject", "fullpath=%2Fuser1%2Fx&setid=12"},
        {"detach", [&](ZVConnector& c) { return c.removeMetaDatasetFromFileObject("/user1/x", "12", error); },
         "/core/removesetfromfileobject", "fullpath=%2Fuser1%2Fx&setid=12"},
        {"save nothing", [&](ZVConnector& c) { return c.saveMetaDataAttributeValues("/user1/x", "12", 0, {}, error); },
         "/core/saveattributevalues", "fullpath=%2Fuser1%2Fx&setid=12&attributes_total=0"},
        {"save values: names as they are, values encoded, count as passed",
         [&](ZVConnector& c) {
             return c.saveMetaDataAttributeValues(
                 "/user1/x", "12", 3, {{"attribute1_value", "a&b=c+d"}, {"attribute1_attrid", "9"}}, error);
         },
         "/core/saveattributevalues",
         "fullpath=%2Fuser1%2Fx&setid=12&attribute1_attrid=9&attribute1_value=a%26b%3Dc%2Bd&attributes_total=3"},
        {"an id that could split the form is encoded",
         [&](ZVConnector& c) { return c.addMetaDatasetToFileObject("/p", "1&setid=2", error); },
         "/core/addsettofileobject", "fullpath=%2Fp&setid=1%26setid%3D2"},
    };
    auto c = signedIn();
    expectWire(*c, cases, [](const std::string&) { return zvtest::ScriptedReply{200, {}, zvtest::commandXml("1")}; });
    EXPECT_EQ(error, "") << error;
}

TEST_F(SearchMetaTest, MetadataChangesSucceedOnlyOnOneAcceptedRecord) {
    const std::vector<ChangeOp> ops = {
        {"addMetaDatasetToFileObject", "/core/addsettofileobject",
         [](ZVConnector& c, std::string& e) { return c.addMetaDatasetToFileObject("/user1/x", "12", e); },
         " : Metadataset added successfully to : /user1/x"},
        {"removeMetaDatasetFromFileObject", "/core/removesetfromfileobject",
         [](ZVConnector& c, std::string& e) { return c.removeMetaDatasetFromFileObject("/user1/x", "12", e); },
         " : Metadataset removed successfully from : /user1/x"},
        {"saveMetaDataAttributeValues", "/core/saveattributevalues",
         [](ZVConnector& c, std::string& e) { return c.saveMetaDataAttributeValues("/user1/x", "12", 0, {}, e); },
         " : Metadataset attribute values saved successfully for : /user1/x"},
    };
    auto c = signedIn();
    for (const auto& op : ops) {
        auto timed = [&](const ChangeReply&, const std::string&, const LogCapture& log) {
            // Every exchange that was sent ends in the elapsed-time line, success too.
            EXPECT_TRUE(log.contains(std::string(op.name) + " : [/user1/x] :  Elapsed time = ",
                                     Poco::Message::PRIO_INFORMATION))
                << log.all();
        };
        expectChangeRule(op.path, [&](std::string& e) { return op.call(*c, e); }, op.successLine,
                         singleRecordReplies(), timed);
    }
}

TEST_F(SearchMetaTest, MetadataReadsAndFailureTexts) {
    auto c = signedIn();
    std::string error = "untouched";
    RecordList meta{oldRecord()}, sets{oldRecord()};

    server().script("/core/getmetadatavalues",
                    {200, {}, zvtest::recordsXml("sets", "metadatasetvalue", {{{"id", "3"}, {"name", "Invoice"}}},
                                                 {{{"total", "1"}}})});
    ASSERT_TRUE(c->getAssociatedMetadataSets("/user1/x", meta, sets, error));
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(recordValue(sets.front(), "name"), "Invoice");
    EXPECT_EQ(recordValue(meta.front(), "total"), "1");

    server().script("/core/getavailablemetadatasets", {200, {}, zvtest::recordsXml("sets", "metadataset", {})});
    ASSERT_TRUE(c->getAvailableMetadataSets("/user1/x", meta, sets, error));
    EXPECT_TRUE(sets.empty());
    EXPECT_EQ(error, "untouched");

    // The search dialog asks with no path: the elapsed-time line keeps its brackets.
    LogCapture log;
    server().script("/core/getmetadatasetsforsearch", {200, {}, zvtest::recordsXml("sets", "metadataset", {})});
    ASSERT_TRUE(c->getMetadatasetsForSearch("", meta, sets, error));
    EXPECT_TRUE(log.contains("getMetadatasetsForSearch : [] :  Elapsed time = ", Poco::Message::PRIO_INFORMATION))
        << log.all();

    // Exceptions: each request's own text, the path where it has one, then the display text.
    struct Case {
        std::string path;
        std::function<bool(std::string&)> call;
        std::string prefix;
    };
    RecordList keptMeta{oldRecord()}, keptSets{oldRecord()};
    meta = keptMeta;
    sets = keptSets;
    const std::vector<Case> cases = {
        {"/core/getavailablemetadatasets",
         [&](std::string& e) { return c->getAvailableMetadataSets("/p", meta, sets, e); },
         "Failed getAvailableMetadataSets for: /p "},
        {"/core/getmetadatavalues", [&](std::string& e) { return c->getAssociatedMetadataSets("/p", meta, sets, e); },
         "Failed getAssociatedMetadataSets: /p "},
        {"/core/getmetadatasetsforsearch",
         [&](std::string& e) { return c->getMetadatasetsForSearch("/p", meta, sets, e); },
         "Failed getMetadatasetsForSearch for: /p "},
        {"/core/addsettofileobject", [&](std::string& e) { return c->addMetaDatasetToFileObject("/p", "1", e); },
         "Failed addMetaDatasetToFileObject for: /p"},
        {"/core/removesetfromfileobject",
         [&](std::string& e) { return c->removeMetaDatasetFromFileObject("/p", "1", e); },
         "Failed removeMetaDatasetFromFileObject for : /p "},
        {"/core/saveattributevalues", [&](std::string& e) { return c->saveMetaDataAttributeValues("/p", "1", 0, {}, e); },
         "Failed saveMetaDataAttributeValues: "},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.path);
        server().script(tc.path, {500, {}, NOT_XML});
        std::string e;
        EXPECT_FALSE(tc.call(e));
        EXPECT_EQ(e.rfind(tc.prefix, 0), 0u) << e;
        EXPECT_GT(e.size(), tc.prefix.size() + 1) << e;  // the display text follows
    }
    EXPECT_EQ(meta, keptMeta);
    EXPECT_EQ(sets, keptSets);
}

TEST_F(SearchMetaTest, MetadataNotSignedInSendsNothing) {
    auto c = connector(settings());
    LogCapture log;
    RecordList meta, sets;
    struct Case {
        std::function<bool(std::string&)> call;
        std::string errorLine;
        std::string errorText;
    };
    const std::vector<Case> cases = {
        {[&](std::string& e) { return c->getAvailableMetadataSets("/p", meta, sets, e); },
         "Not authenticated. Cannot get metadata sets", "Failed: No Authentication to get metadata sets"},
        {[&](std::string& e) { return c->getMetadatasetsForSearch("", meta, sets, e); },
         "Not authenticated. Cannot get associated metadata sets for search",
         "Failed: No Authentication to get associated metadata sets for search"},
        {[&](std::string& e) { return c->saveMetaDataAttributeValues("/p", "1", 0, {}, e); },
         "Not authenticated. Cannot save metadata set", "Failed: No Authentication to save metadata set"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.errorLine);
        std::string error;
        EXPECT_FALSE(tc.call(error));
        EXPECT_EQ(error, tc.errorText);
        EXPECT_TRUE(log.contains(tc.errorLine, Poco::Message::PRIO_ERROR));
    }
    EXPECT_FALSE(log.contains("Elapsed time"));
    EXPECT_TRUE(server().requests().empty());
}
