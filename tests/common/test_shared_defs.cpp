// Constants whose exact text peers and stored files depend on, and the error code texts.

#include <gtest/gtest.h>

#include <Poco/URI.h>

#include "common/ErrorInfo.h"
#include "common/ZVConnectorDefs.h"

namespace {

// Compares shared constants with literals written out here, so editing a constant alone makes a
// test fail. The other tests run the reserved character set through Poco's URI encoder and check
// how error objects build their code text. No state is shared, so the tests can run in any order.
TEST(SharedDefs, TextsThatDifferFromTheirNames) {
    using namespace Zarvex;
    const std::pair<std::string, std::string> table[] = {
        {MORVIX_SET_CUSTOM_URL_FOR_SHARE, "/core/updatesharelink"},
        {MORVIX_GETASSOCIATEDMETADATASETS_COMMAND, "/core/getmetadatavalues"},
        {MORVIX_SAVEMETADATASETTOFILEOBJECT_COMMAND, "/core/saveattributevalues"},
        {MORVIX_SEARCHMETADATASETS_COMMAND, "/core/getmetadatasetsforsearch"},
        {MORVIX_SEARCH_PROFILE, "/core/searchprofiles"},
        {DEFAULT_STORAGE_SIZE_KEY_IN_GB, "drivedefaultstorageingb"},
        {MORVIX_GETSYSTEMSTATUS_COMMAND, "/core/getsystemstatus?nousage=0"},
        {MORVIX_UPLOADFILE_COMMAND, "/upload?appname="},
        {QUICKSHARE_RECORD, "share"},
        {RMC_CLIENT_ID, "RMC_CLIENT_ID"},
        {RMC_DISPLAY_MESSAGE_KEY, "10000"},
    };
    for (const auto& [value, expected] : table) EXPECT_EQ(value, expected);
}

TEST(SharedDefs, ReservedCharactersEncodeAsExpected) {
    EXPECT_EQ(Zarvex::URL_SPECIAL_CHARS.size(), 20u);
    std::string encoded;
    // The slash is in the set too, so a path is encoded as one value; passing a whole URL would
    // escape its separators.
    Poco::URI::encode("/My Files/a b&c", Zarvex::URL_SPECIAL_CHARS, encoded);
    EXPECT_EQ(encoded, "%2FMy%20Files%2Fa%20b%26c");
    // Poco appends to the output string, so the first result must be cleared.
    encoded.clear();
    Poco::URI::encode("a+b=c\\d'e", Zarvex::URL_SPECIAL_CHARS, encoded);
    EXPECT_EQ(encoded, "a%2Bb%3Dc%5Cd%27e");
}

TEST(ErrorInfo, CodeText) {
    EXPECT_EQ(Zarvex::ConnectorErrorErrorCode().getCode(), "QTZV-90020-Server Connection : ");
    // The name X does not appear in the code text.
    EXPECT_EQ(Zarvex::ErrorInfo("X", "12345", "").getCode(), "QTZV-12345-");
    std::unique_ptr<Zarvex::ErrorInfo> viaBase = std::make_unique<Zarvex::ConnectorErrorErrorCode>();
    // The derived class's name must come through a base pointer.
    EXPECT_EQ(viaBase->getName(), "ConnectorError");
}

}  // namespace
