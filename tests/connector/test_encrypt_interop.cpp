// The local peer's side of the cipher, played by the OpenSSL command line: it derives the key from
// the passphrase and the salt itself and must recover the plain text.

#include <gtest/gtest.h>

#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>
#include <Poco/String.h>

#include <cstdio>
#include <string>
#include <vector>

#include "connector/Utility.h"

using namespace Zarvex;

namespace {

struct Run {
    int exitCode;
    std::string out;
};

/// Runs openssl with args, feeding input on stdin.
Run openssl(const std::vector<std::string>& args, const std::string& input) {
    Poco::Pipe inPipe, outPipe, errPipe;
    Poco::ProcessHandle handle = Poco::Process::launch("openssl", args, &inPipe, &outPipe, &errPipe);
    {
        Poco::PipeOutputStream in(inPipe);
        in << input;
        in.close();
    }
    Poco::PipeInputStream out(outPipe);
    Poco::PipeInputStream err(errPipe);
    std::string outText, errText;
    Poco::StreamCopier::copyToString(out, outText);
    Poco::StreamCopier::copyToString(err, errText);
    return {handle.wait(), outText};
}

std::string hex(const unsigned char* bytes, std::size_t n) {
    std::string text;
    char two[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        text += two;
    }
    return text;
}

std::string hex(const std::string& s) { return hex(reinterpret_cast<const unsigned char*>(s.data()), s.size()); }

/// The key as the peer derives it: OpenSSL's own passphrase form (MD5, one round, the salt).
std::string peerKey(const std::string& passphrase) {
    Run r = openssl({"enc", "-aes-128-cbc", "-md", "md5", "-pass", "pass:" + passphrase, "-S",
                     hex(LocalPeerCipher::KEY_SALT), "-P"},
                    "");
    EXPECT_EQ(r.exitCode, 0);
    const auto at = r.out.find("key=");
    if (at == std::string::npos) return std::string();
    return Poco::trim(r.out.substr(at + 4, 32));
}

std::string peerDecrypt(const std::string& base64, const std::string& passphrase) {
    // The peer drops the line breaks before decoding; -A reads the Base64 as one line.
    std::string oneLine = Poco::replace(Poco::replace(base64, "\r", ""), "\n", "");
    Run r = openssl({"enc", "-d", "-aes-128-cbc", "-a", "-A", "-K", peerKey(passphrase), "-iv",
                     hex(LocalPeerCipher::IV.data(), LocalPeerCipher::IV.size())},
                    oneLine + "\n");
    EXPECT_EQ(r.exitCode, 0);
    return r.out;
}

}  // namespace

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
