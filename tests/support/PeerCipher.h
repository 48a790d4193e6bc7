#pragma once

// The local peer's side of the interop cipher, played by the OpenSSL command line: it derives the
// key from the passphrase and the salt itself and decrypts what the client sent.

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

namespace zvtest {

struct OpensslRun {
    int exitCode;
    std::string out;
};

/// Runs openssl with args, feeding input on stdin.
inline OpensslRun openssl(const std::vector<std::string>& args, const std::string& input) {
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

inline std::string hex(const unsigned char* bytes, std::size_t n) {
    std::string text;
    char two[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        text += two;
    }
    return text;
}

inline std::string hex(const std::string& s) { return hex(reinterpret_cast<const unsigned char*>(s.data()), s.size()); }

/// The key as the peer derives it: OpenSSL's own passphrase form (MD5, one round, the salt).
inline std::string peerKey(const std::string& passphrase) {
    OpensslRun r = openssl({"enc", "-aes-128-cbc", "-md", "md5", "-pass", "pass:" + passphrase, "-S",
                            hex(Zarvex::LocalPeerCipher::KEY_SALT), "-P"},
                           "");
    EXPECT_EQ(r.exitCode, 0);
    const auto at = r.out.find("key=");
    if (at == std::string::npos) return std::string();
    return Poco::trim(r.out.substr(at + 4, 32));
}

/// The plain text of the client's Base64 cipher text under passphrase, as the peer reads it.
inline std::string peerDecrypt(const std::string& base64, const std::string& passphrase) {
    // The peer drops the line breaks before decoding; -A reads the Base64 as one line.
    std::string oneLine = Poco::replace(Poco::replace(base64, "\r", ""), "\n", "");
    OpensslRun r = openssl({"enc", "-d", "-aes-128-cbc", "-a", "-A", "-K", peerKey(passphrase), "-iv",
                            hex(Zarvex::LocalPeerCipher::IV.data(), Zarvex::LocalPeerCipher::IV.size())},
                           oneLine + "\n");
    EXPECT_EQ(r.exitCode, 0);
    return r.out;
}

}  // namespace zvtest
