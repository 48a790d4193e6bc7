#include "connector/Utility.h"

#include <Poco/Crypto/Cipher.h>
#include <Poco/Crypto/CipherFactory.h>
#include <Poco/Crypto/CipherKey.h>

namespace Zarvex {

namespace {
// The only failure report the caller gets; it carries no text that could leak the plain text.
constexpr int ENCRYPT_FAILED = 42;
}  // namespace

std::string Utility::encryptAESInterOp(const std::string& plain, const std::string& passphrase) {
    try {
        Poco::Crypto::CipherKey key(LocalPeerCipher::CIPHER_NAME, passphrase, LocalPeerCipher::KEY_SALT,
                                    LocalPeerCipher::KEY_ITERATIONS, LocalPeerCipher::KEY_DIGEST);
        key.setIV(Poco::Crypto::CipherKey::ByteVec(LocalPeerCipher::IV.begin(), LocalPeerCipher::IV.end()));
        Poco::Crypto::Cipher::Ptr cipher = Poco::Crypto::CipherFactory::defaultFactory().createCipher(key);
        return cipher->encryptString(plain, Poco::Crypto::Cipher::ENC_BASE64);
    } catch (...) {
        throw ENCRYPT_FAILED;
    }
}

}  // namespace Zarvex
