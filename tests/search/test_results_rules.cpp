// The rules of the search window that need no window: page order, duplicate test, web address,
// and the metadata set reader shared by the windows that show metadata.

#include "search/MetadataModel.h"
#include "search/SearchResults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace Zarvex;

namespace {

// Each call makes a new shared record, so two calls with the same values give different pointers
// with equal content. The duplicate test relies on that.
Record rec(std::initializer_list<std::pair<const std::string, std::string>> values) {
    auto r = std::make_shared<RecordMap>();
    for (const auto& [k, v] : values) (*r)[k] = v;
    return r;
}

// Settings travel as a list whose first record holds the values, so one record is enough.
RecordList settingsWith(std::initializer_list<std::pair<const std::string, std::string>> values) {
    return {rec(values)};
}

}  // namespace

TEST(SearchResultOrder, SortsByModifiedWithUndatedAtTheEnd) {
    // Two dated records in the wrong order, one without a time and one with text that is no time,
    // so that sorting and the fallback are both needed.
    RecordList page = {rec({{"name", "b"}, {"modified", "2021-03-03 10:00:00"}}), rec({{"name", "none"}}),
                       rec({{"name", "a"}, {"modified", "2021-03-01 10:00:00"}}),
                       rec({{"name", "bad"}, {"modified", "yesterday"}})};
    // With empty settings the comparator has no format to read, and the "2021-03-03 10:00:00" form
    // must still be understood.
    std::stable_sort(page.begin(), page.end(), SortSearchResults(RecordList{}));
    EXPECT_EQ(recordValue(page[0], "name"), "a");
    EXPECT_EQ(recordValue(page[1], "name"), "b");
    // Undated and unreadable times count as now: after every past date.
    EXPECT_TRUE((recordValue(page[2], "name") == "none" && recordValue(page[3], "name") == "bad") ||
                (recordValue(page[2], "name") == "bad" && recordValue(page[3], "name") == "none"));
}

TEST(SearchResultOrder, ReadsTheSettingsDateFormat) {
    // Both strings are valid dates in either reading, so only the format decides. Read month
    // first, they would be 2 March and 3 February and the order would turn round.
    RecordList page = {rec({{"name", "late"}, {"modified", "03/02/2021"}}),
                       rec({{"name", "early"}, {"modified", "02/03/2021"}})};
    std::sort(page.begin(), page.end(), SortSearchResults(settingsWith({{"concatenateddatetimeformat", "%d/%m/%Y"}})));
    EXPECT_EQ(recordValue(page[0], "name"), "late");  // 3 February before 2 March
}

TEST(SearchResultOrder, PathsAreDuplicatesRecordsWithoutPathNever) {
    // The comparator defines what counts as the same result: the set refuses a record when an
    // equivalent one is already in it.
    std::set<Record, SharedPtrFilePathComparator> shown;
    EXPECT_TRUE(shown.insert(rec({{"path", "/user1/a"}})).second);
    // The path alone decides; a different name does not make it a new result.
    EXPECT_FALSE(shown.insert(rec({{"path", "/user1/a"}, {"name", "other"}})).second);
    EXPECT_TRUE(shown.insert(rec({{"path", "/user1/ab"}})).second);
    EXPECT_TRUE(shown.insert(rec({{"name", "x"}})).second);
    // Equal content does not matter without a path: both "x" records stay, so results that lack a
    // path are not lost.
    EXPECT_TRUE(shown.insert(rec({{"name", "x"}})).second);
    // Five inserts with one refused. "/user1/ab" counts as its own entry, so a shared beginning is
    // not taken for the same path.
    EXPECT_EQ(shown.size(), 4u);
    EXPECT_FALSE(recordValue(*shown.begin(), "name").empty());  // pathless ones go first
}

TEST(SearchResultAddress, EncodesTheFolderAndUsesOnlyWebAddresses) {
    struct Case {
        std::string url, dirpath, profile, expected;
    } cases[] = {
        {"https://srv.example", "/user1/a b#c", "", "https://srv.example/ui/core/index.html#expl-tabl./user1/a%20b%23c"},
        {"http://srv", "", "user1", "http://srv/ui/core/index.html#expl-tabl."},  // empty dirpath kept
        {"HTTP://srv", "/x&y?z", "", "HTTP://srv/ui/core/index.html#expl-tabl./x%26y%3Fz"},
        {"file:///etc", "/user1", "", ""},
        {"javascript:alert(1)", "/user1", "", ""},
        {"", "/user1", "", ""},
    };
    for (const auto& c : cases) {
        // The "dirpath" key is present in every case, even when empty. That is why the second case
        // does not fall back to its profile "user1"; the fallback needs the key to be absent, as
        // checked after the loop.
        Record result = c.dirpath.empty() && c.profile.empty() ? rec({{"dirpath", ""}}) : rec({{"dirpath", c.dirpath}});
        EXPECT_EQ(browserAddressFor(result, settingsWith({{"url", c.url}, {"profile", c.profile}})), c.expected)
            << c.url << " " << c.dirpath;
    }
    // Without "dirpath" the profile is the folder.
    EXPECT_EQ(browserAddressFor(rec({}), settingsWith({{"url", "https://s"}, {"profile", "user 1"}})),
              "https://s/ui/core/index.html#expl-tabl.user%201");
}

TEST(SearchResultAddress, RecycleBinFolders) {
    const RecordList settings = settingsWith({{"url", "https://s"}});
    // A folder below the bin counts as well, not only the bin itself.
    EXPECT_TRUE(isInRecycleBin(rec({{"dirpath", "/user1/recyclebin/old"}}), settings));
    EXPECT_FALSE(isInRecycleBin(rec({{"dirpath", "/user1/docs"}}), settings));
}

TEST(MetadataSetReader, ReadsAttributesByTotalInNumberOrder) {
    auto set = std::make_shared<RecordMap>();
    (*set)["id"] = "set-1";
    (*set)["name"] = "Twelve";
    (*set)["attributes_total"] = "12";
    // Twelve attributes bring in the two-digit numbers 10 and 11, which go wrong if keys are
    // matched by a short prefix or sorted as text.
    for (int i = 0; i < 12; ++i) {
        const std::string p = "attribute" + std::to_string(i) + "_";
        (*set)[p + "attributeid"] = "id" + std::to_string(i);
        (*set)[p + "name"] = "attr" + std::to_string(i);
        (*set)[p + "datatype"] = i == 1 ? "6" : "1";
        (*set)[p + "description"] = "d" + std::to_string(i);
        (*set)[p + "required"] = i == 0 ? "1" : "0";
        (*set)[p + "value"] = "v" + std::to_string(i);
        (*set)[p + "defaultvalue"] = "def" + std::to_string(i);
    }
    // All twelve values belong to attribute 1, whose datatype is "6". Sorted as text, the keys
    // would give p0, p1, p10, p11, p2 and so on.
    for (int k = 0; k < 12; ++k) (*set)["attribute1_predefinedvalue" + std::to_string(k)] = "p" + std::to_string(k);
    (*set)["attribute1_predefinedvalues_total"] = "12";

    const auto attributes = readMetadataAttributes(set);
    // Must be an ASSERT, as the loop below indexes up to 11 and a shorter vector would be read
    // past its end.
    ASSERT_EQ(attributes.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(attributes[i].attributeId, "id" + std::to_string(i));
        EXPECT_EQ(attributes[i].name, "attr" + std::to_string(i));  // attribute1 never takes attribute10_ keys
        EXPECT_EQ(attributes[i].description, "d" + std::to_string(i));
        EXPECT_EQ(attributes[i].value, "v" + std::to_string(i));
        EXPECT_EQ(attributes[i].defaultValue, "def" + std::to_string(i));
    }
    EXPECT_EQ(attributes[0].required, "1");
    EXPECT_EQ(attributes[1].type, "6");
    // The values are joined into one comma-separated string in number order; splitValues() takes
    // it apart again into 12 parts.
    EXPECT_EQ(attributes[1].enumValues, "p0,p1,p2,p3,p4,p5,p6,p7,p8,p9,p10,p11");
    EXPECT_EQ(splitValues(attributes[1].enumValues).size(), 12u);
}

TEST(MetadataSetReader, MissingOrBadTotalGivesNoAttributes) {
    // Attribute 0 has an id in each pass, so an empty result shows that attributes_total decides
    // and that the keys are not searched without it.
    for (const char* total : {"", "x", "0", "-3"}) {
        auto set = std::make_shared<RecordMap>();
        (*set)["attribute0_attributeid"] = "a";
        // The empty string stands for a record without the key at all; the other three are stored
        // as they are.
        if (*total) (*set)["attributes_total"] = total;
        EXPECT_TRUE(readMetadataAttributes(set).empty()) << total;
    }
    // An empty part between two commas is kept, but an empty string gives no parts instead of a
    // single empty one.
    EXPECT_EQ(splitValues("a,,b"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(splitValues("").empty());
}
