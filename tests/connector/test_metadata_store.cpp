// The stand-in's metadata store through the connector's requests: what can be attached, what is
// attached with its values, the refusals, and the metadata-only search over stored values.

#include "support/ConnectorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace Zarvex;
using namespace zvconn;

namespace {

class MetadataStore : public ConnectorFixture {
protected:
    void SetUp() override {
        ConnectorFixture::SetUp();
        zvtest::testServerWriteFile(server(), "/user1/a b.txt", "bytes");
        zvtest::StoredMetadataSet invoice{"7&x=1", "Invoice", "billing", "1", "1", "1", {}};
        invoice.attributes = {{"71", "Number", "", "1", "1", "", {}},
                              {"72", "Colour", "", "6", "0", "Red", {"Red", "Green"}}};
        server().addMetadataSet(invoice);
        server().addMetadataSet({"8", "Project", "", "2", "1", "1", {{"81", "Code", "", "1", "0", "", {}}}});
        c_ = signedIn();
    }
    RecordList available() {
        RecordList meta, sets;
        std::string error;
        EXPECT_TRUE(c_->getAvailableMetadataSets(path_, meta, sets, error)) << error;
        EXPECT_EQ(recordValue(meta.at(0), "total"), std::to_string(sets.size()));
        return sets;
    }
    RecordList attached() {
        RecordList meta, sets;
        std::string error;
        EXPECT_TRUE(c_->getAssociatedMetadataSets(path_, meta, sets, error)) << error;
        EXPECT_EQ(recordValue(meta.at(0), "total"), std::to_string(sets.size()));
        return sets;
    }
    std::unique_ptr<ZVConnector> c_;
    const std::string path_ = "/user1/a b.txt";
};

}  // namespace

TEST_F(MetadataStore, AttachSaveAndDetachAreHeldPerPath) {
    ASSERT_EQ(available().size(), 2u);
    const Record first = available()[0];
    EXPECT_EQ(recordValue(first, "id"), "7&x=1");
    EXPECT_EQ(recordValue(first, "attributes_total"), "2");
    EXPECT_EQ(recordValue(first, "attribute1_predefinedvalue1"), "Green");
    EXPECT_EQ(recordValue(first, "attribute1_datatype"), "6");

    std::string error;
    ASSERT_TRUE(c_->addMetaDatasetToFileObject(path_, "7&x=1", error)) << error;
    EXPECT_EQ(server().attachedMetadataSets(path_), std::vector<std::string>{"7&x=1"});
    ASSERT_EQ(available().size(), 1u);
    EXPECT_EQ(recordValue(available()[0], "id"), "8");
    // A new attachment starts from the defaults.
    EXPECT_EQ(recordValue(attached().at(0), "attribute1_value"), "Red");

    ASSERT_TRUE(c_->saveMetaDataAttributeValues(
        path_, "7&x=1", 2,
        {{"attribute0_attributeid", "71"}, {"attribute0_value", "A&B=1"}, {"attribute1_attributeid", "72"},
         {"attribute1_value", "Green"}},
        error))
        << error;
    EXPECT_EQ(server().metadataValues(path_, "7&x=1"), (std::map<std::string, std::string>{{"71", "A&B=1"}, {"72", "Green"}}));
    EXPECT_EQ(recordValue(attached().at(0), "attribute0_value"), "A&B=1");
    EXPECT_TRUE(server().attachedMetadataSets("/user1/other").empty());

    ASSERT_TRUE(c_->removeMetaDatasetFromFileObject(path_, "7&x=1", error)) << error;
    EXPECT_TRUE(server().attachedMetadataSets(path_).empty());
    EXPECT_TRUE(attached().empty());
    EXPECT_EQ(available().size(), 2u);
}

TEST_F(MetadataStore, RefusalsChangeNothing) {
    std::string error;
    ASSERT_TRUE(c_->addMetaDatasetToFileObject(path_, "8", error));
    const struct {
        const char* label;
        std::function<bool(std::string&)> call;
    } cases[] = {
        {"attach unknown", [&](std::string& e) { return c_->addMetaDatasetToFileObject(path_, "99", e); }},
        {"attach twice", [&](std::string& e) { return c_->addMetaDatasetToFileObject(path_, "8", e); }},
        {"detach not attached", [&](std::string& e) { return c_->removeMetaDatasetFromFileObject(path_, "7&x=1", e); }},
        {"save unknown attribute",
         [&](std::string& e) {
             return c_->saveMetaDataAttributeValues(path_, "8", 1,
                                                     {{"attribute0_attributeid", "71"}, {"attribute0_value", "x"}}, e);
         }},
        {"save not attached",
         [&](std::string& e) {
             return c_->saveMetaDataAttributeValues(path_, "7&x=1", 1,
                                                     {{"attribute0_attributeid", "71"}, {"attribute0_value", "x"}}, e);
         }},
        {"attach on a missing file",
         [&](std::string& e) { return c_->addMetaDatasetToFileObject("/user1/missing", "8", e); }},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.label);
        std::string e;
        EXPECT_FALSE(tc.call(e));
        EXPECT_FALSE(e.empty());
    }
    EXPECT_EQ(server().attachedMetadataSets(path_), std::vector<std::string>{"8"});
    EXPECT_EQ(server().metadataValues(path_, "8"), (std::map<std::string, std::string>{{"81", ""}}));
}

TEST_F(MetadataStore, SearchSetsAndMetadataScopeMatchStoredValues) {
    RecordList meta, sets;
    std::string error;
    ASSERT_TRUE(c_->getMetadatasetsForSearch("", meta, sets, error));
    EXPECT_EQ(sets.size(), 2u);

    server().attachMetadataSet(path_, "8", {{"81", "Alpha-7"}});
    zvtest::testServerWriteFile(server(), "/user1/c.txt", "bytes");
    server().attachMetadataSet("/user1/c.txt", "8", {{"81", "beta"}});
    auto search = [&](const std::string& value) {
        RecordList entries, searchMeta;
        bool refresh = false;
        std::optional<std::string> none, scope(std::string("3"));
        EXPECT_TRUE(c_->doSearch("", "/", none, none, none, none, scope, none, none,
                                 {{"searchattr0_id", "81"}, {"searchattr0_type", "1"}, {"searchattr0_value", value}}, 1,
                                 none, none, refresh, entries, searchMeta));
        std::vector<std::string> names;
        for (const Record& e : entries) names.push_back(recordValue(e, "name"));
        return names;
    };
    EXPECT_EQ(search("alpha"), std::vector<std::string>{"a b.txt"});
    EXPECT_EQ(search("BETA"), std::vector<std::string>{"c.txt"});
    EXPECT_TRUE(search("gamma").empty());
}
