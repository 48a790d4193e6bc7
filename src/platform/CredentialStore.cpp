#include "platform/CredentialStore.h"

#include <libsecret/secret.h>

#include <Poco/Logger.h>

#include <atomic>
#include <mutex>

namespace Zarvex::Platform {
namespace {

// Persistent: items already in users' keyrings are found by this schema and attribute names.
const SecretSchema* keySeedSchema() {
    static const SecretSchema schema = {
        "net.zarvexdrive.zarvex.KeySeed",
        SECRET_SCHEMA_NONE,
        {
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

struct ErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

// Secret texts are wiped when released.
struct SecretDeleter {
    void operator()(gchar* p) const { secret_password_free(p); }
};
using SecretPtr = std::unique_ptr<gchar, SecretDeleter>;

// Said once at warning priority; the settings are read often and would repeat it on every merge.
void logUnavailable(const char* operation, const GError* error) {
    static std::atomic<bool> warned{false};
    const std::string text = std::string("CredentialStore ") + operation + ": credential store unavailable: " +
                             (error != nullptr ? error->message : "no answer");
    Poco::Logger& log = Poco::Logger::get("root");
    if (!warned.exchange(true))
        log.warning(text);
    else
        log.debug(text);
}

std::mutex overrideMutex;                    // guards overrideStore
std::shared_ptr<CredentialStore> overrideStore;  // installed by setCredentialStore

}  // namespace

SecretStatus SecretServiceStore::read(const std::string& account, std::string& secret) {
    GError* raw = nullptr;
    SecretPtr value(secret_password_lookup_sync(keySeedSchema(), nullptr, &raw, "account", account.c_str(),
                                                nullptr));
    ErrorPtr error(raw);
    if (error) {
        logUnavailable("read", error.get());
        return SecretStatus::Unavailable;
    }
    if (!value) return SecretStatus::NotFound;
    secret = value.get();
    return SecretStatus::Found;
}

bool SecretServiceStore::write(const std::string& account, const std::string& secret) {
    GError* raw = nullptr;
    const gboolean ok = secret_password_store_sync(keySeedSchema(), SECRET_COLLECTION_DEFAULT,
                                                   "Zarvex stored credentials key", secret.c_str(), nullptr,
                                                   &raw, "account", account.c_str(), nullptr);
    ErrorPtr error(raw);
    if (!ok || error) {
        logUnavailable("write", error.get());
        return false;
    }
    return true;
}

CredentialStore& credentialStore() {
    static SecretServiceStore secretService;
    std::lock_guard<std::mutex> lock(overrideMutex);
    if (overrideStore) return *overrideStore;
    return secretService;
}

void setCredentialStore(std::shared_ptr<CredentialStore> store) {
    std::lock_guard<std::mutex> lock(overrideMutex);
    overrideStore = std::move(store);
}

}  // namespace Zarvex::Platform

#if defined(__SANITIZE_THREAD__)
// GLib synchronises its own threads with raw futexes that ThreadSanitizer cannot see, so every
// D-Bus call reports races inside GLib itself. Those are not ours; races in our code stay reported.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libglib-2.0.so.0\n"
           "race:libgio-2.0.so.0\n"
           "race:libgobject-2.0.so.0\n"
           "race:libsecret-1.so.0\n";
}
#endif
