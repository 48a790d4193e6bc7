#pragma once

// The user's protected credential store: holds the key seed that the stored credentials of the
// settings database are encrypted with, so the database alone never reveals them.

#include <memory>
#include <string>

namespace Zarvex::Platform {

enum class SecretStatus {
    Found,        // the item exists; its value was read
    NotFound,     // the store answered and holds no such item, or keeps it in a locked collection
    Unavailable,  // no store answered (no session bus, no Secret Service) or it refused
};

/// One secret per account name. Implementations are safe to call from any thread.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    /// Reads the secret of `account` into `secret` (left untouched unless Found).
    virtual SecretStatus read(const std::string& account, std::string& secret) = 0;
    /// Stores or replaces the secret of `account`; false when the store is unavailable or refuses.
    virtual bool write(const std::string& account, const std::string& secret) = 0;
};

/// The Secret Service of the desktop session (libsecret), one item of the application per account.
class SecretServiceStore : public CredentialStore {
public:
    SecretStatus read(const std::string& account, std::string& secret) override;
    bool write(const std::string& account, const std::string& secret) override;
};

/// The process's store: the Secret Service unless a replacement was installed. Any thread.
CredentialStore& credentialStore();

/// Installs `store` as the process's store (nullptr restores the Secret Service). Meant for tests
/// that must force a state; not to be called while other threads use the store.
void setCredentialStore(std::shared_ptr<CredentialStore> store);

}  // namespace Zarvex::Platform
