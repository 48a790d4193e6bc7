#pragma once

// Encryption of texts handed to other programs on this computer over the loopback connection.

#include <Poco/Types.h>

#include <array>
#include <string>

namespace Zarvex {

/// The cipher form shared with the local peer. Wire format: the integration peer that reads the
/// client's configuration reply decrypts with exactly these values, so none of them may change
/// unless that peer changes with it. Built in, never read from the settings.
namespace LocalPeerCipher {
/// Cipher name in the crypto library: AES-128, CBC, PKCS#7 padding. The peer uses the same cipher.
inline constexpr const char* CIPHER_NAME = "aes-128-cbc";
/// Passphrase the local integration server encrypts its configuration reply with; the
/// integration peer that reads that reply must hold the same text.
inline constexpr const char* CONFIG_PASSPHRASE = "zarvex-local-peer-config";
/// Key derivation (OpenSSL's EVP_BytesToKey): digest, salt and rounds. With MD5 and one round
/// the key is MD5(passphrase + salt); the peer derives it the same way.
inline constexpr const char* KEY_DIGEST = "md5";
inline constexpr const char* KEY_SALT = "quorbeli";
inline constexpr int KEY_ITERATIONS = 1;
/// Fixed initialisation vector (one AES block), used instead of the derived one; the local peer
/// must decrypt with the same sixteen bytes.
inline constexpr std::array<unsigned char, 16> IV = {0x5a, 0x61, 0x72, 0x76, 0x65, 0x78, 0x44, 0x72,
                                                     0x69, 0x76, 0x65, 0x2d, 0x49, 0x56, 0x30, 0x31};
}  // namespace LocalPeerCipher

class Utility {
public:
    /// Encrypts plain with the local peer's cipher form under passphrase and returns the cipher
    /// text in Base64 (CR LF after every 72 characters). Stateless, any thread. Throws the int 42
    /// on any failure.
    static std::string encryptAESInterOp(const std::string& plain, const std::string& passphrase);
};

}  // namespace Zarvex
