// The local peer's side of the cipher, played by the OpenSSL command line: it derives the key from
// the passphrase and the salt itself and must recover the plain text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connector/Utility.h"
#include "support/PeerCipher.h"

using namespace Zarvex;
using zvtest::peerDecrypt;

TEST(EncryptAESInterOp, PeerDecryptsWithTheSharedKeyForm) {
    const std::vector<std::string> plains = {
        "",
        "x",
        "<config><url>https://files.example.test</url><profile>ann</profile></config>",
        std::string(100, 'a'),
        std::string("bytes \0 with \xff\xfe high bits", 26),
    };
    for (const auto& plain : plains) {
        SCOPED_TRACE(plain.size());
        const std::string cipher = Utility::encryptAESInterOp(plain, LocalPeerCipher::CONFIG_PASSPHRASE);
        EXPECT_EQ(peerDecrypt(cipher, LocalPeerCipher::CONFIG_PASSPHRASE), plain);
        // Fixed salt and vector: the same input always gives the same text.
        EXPECT_EQ(Utility::encryptAESInterOp(plain, LocalPeerCipher::CONFIG_PASSPHRASE), cipher);
    }
    // Another passphrase gives another key.
    EXPECT_NE(Utility::encryptAESInterOp("same", "one"), Utility::encryptAESInterOp("same", "two"));
}

TEST(EncryptAESInterOp, Base64LinesBreakAfter72Characters) {
    // Plain length, expected line lengths of the Base64 text.
    const std::vector<std::pair<std::size_t, std::vector<std::size_t>>> cases = {
        {0, {24}},             // one block of padding
        {100, {72, 72, 8}},    // 112 cipher bytes
        {15, {24}},
        {16, {44}},
    };
    for (const auto& [length, lines] : cases) {
        SCOPED_TRACE(length);
        const std::string cipher = Utility::encryptAESInterOp(std::string(length, 'p'), "k");
        std::vector<std::size_t> got;
        std::size_t from = 0;
        for (;;) {
            const auto br = cipher.find("\r\n", from);
            got.push_back((br == std::string::npos ? cipher.size() : br) - from);
            if (br == std::string::npos) break;
            from = br + 2;
        }
        EXPECT_EQ(got, lines);
    }
}
