// HTTPS with a test CA: the process-wide context built from the TLS files in the working folder.

#include "support/ConnectorTestSupport.h"

#include <Poco/Net/SSLManager.h>

#include <openssl/ssl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

using namespace Zarvex;
using namespace zvconn;
namespace fs = std::filesystem;

namespace {

// Two stand-in servers, one with a certificate of the test CA and one self-signed, and a client
// folder that the tests make the working folder (where initSSL looks for its files).
class TlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new zvtest::TempDir;
        certs_ = new zvtest::TestCertificates(zvtest::makeTestCertificates((dir_->path() / "certs").string()));
        trusted_ = start("trusted", certs_->serverCert, certs_->serverKey);
        untrusted_ = start("untrusted", certs_->untrustedCert, certs_->untrustedKey);
        oldCwd_ = new fs::path(fs::current_path());
    }
    static void TearDownTestSuite() {
        fs::current_path(*oldCwd_);
        delete trusted_;
        delete untrusted_;
        delete certs_;
        delete dir_;
        delete oldCwd_;
    }
    static zvtest::TestServer* start(const std::string& name, const std::string& cert, const std::string& key) {
        zvtest::Options o;
        o.root = (dir_->path() / name).string();
        o.accounts = zvtest::testServerDefaultAccounts();
        o.https = true;
        o.certFile = cert;
        o.keyFile = key;
        o.redirectListener = false;
        auto* server = new zvtest::TestServer(o);
        server->start();
        return server;
    }
    /// A fresh client folder holding the named files, made the working folder.
    void clientFolder(bool withCa, bool withCert) {
        client_ = std::make_unique<zvtest::TempDir>();
        if (withCa) fs::copy_file(certs_->caCert, client_->path() / "clientca.pem");
        if (withCert) fs::copy_file(certs_->serverCert, client_->path() / "clientcert.pem");
        fs::current_path(client_->path());
    }
    /// Signs in over HTTPS to the server; the last error class on failure goes to errorClass.
    bool signIn(zvtest::TestServer& server, std::string* errorClass = nullptr, const std::string& url = "") {
        ZVConnector c(settingsList(user1Settings(url.empty() ? server.baseUrl() : url)), false, "ZarvexDrive",
                      CookieList());
        const bool ok = c.Authenticate(true);
        if (errorClass) *errorClass = c.getLastErrorClass();
        return ok;
    }

    static zvtest::TempDir* dir_;
    static zvtest::TestCertificates* certs_;
    static zvtest::TestServer* trusted_;
    static zvtest::TestServer* untrusted_;
    static fs::path* oldCwd_;
    std::unique_ptr<zvtest::TempDir> client_;
};

zvtest::TempDir* TlsTest::dir_ = nullptr;
zvtest::TestCertificates* TlsTest::certs_ = nullptr;
zvtest::TestServer* TlsTest::trusted_ = nullptr;
zvtest::TestServer* TlsTest::untrusted_ = nullptr;
fs::path* TlsTest::oldCwd_ = nullptr;

}  // namespace

TEST_F(TlsTest, VerificationTable) {
    struct Case {
        const char* name;
        bool withCa;
        bool withCert;
        std::string level;
        std::string verify;
        bool trustedOk;
        bool untrustedOk;
    };
    const Case cases[] = {
        {"strict with the test CA", true, false, "CLIENT_USE", "VERIFY_STRICT", true, false},
        {"both files present", true, true, "CLIENT_USE", "VERIFY_STRICT", true, false},
        {"TLS 1.2 only", true, false, "TLSV1_2_CLIENT_USE", "VERIFY_STRICT", true, false},
        {"verification off", true, false, "CLIENT_USE", "VERIFY_NONE", true, true},
        // Any other text is strict, the relaxed mode's name included.
        {"relaxed name is strict", true, false, "CLIENT_USE", "VERIFY_RELAXED", true, false},
        {"empty text is strict", true, false, "CLIENT_USE", "", true, false},
        // No shipped CA: the system's store, which does not know the test CA.
        {"system store", false, false, "CLIENT_USE", "VERIFY_STRICT", false, false},
        {"system store, verification off", false, false, "CLIENT_USE", "VERIFY_NONE", true, true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        clientFolder(tc.withCa, tc.withCert);
        ZVConnector::initSSL(tc.level, tc.verify);
        std::string errorClass;
        EXPECT_EQ(signIn(*trusted_, &errorClass), tc.trustedOk) << errorClass;
        EXPECT_EQ(signIn(*untrusted_, &errorClass), tc.untrustedOk) << errorClass;
        if (!tc.untrustedOk) {
            EXPECT_EQ(errorClass, "class Poco::Net::SSLException");
        }
    }
}

TEST_F(TlsTest, UnknownLevelUsesAModernProtocolAndWarns) {
    LogCapture log;
    clientFolder(true, false);
    for (const std::string level : {"tlsv1_2_client_use", "", "TLSV1_CLIENT_USE"}) {
        SCOPED_TRACE(level);
        ZVConnector::initSSL(level, "VERIFY_STRICT");
        EXPECT_TRUE(log.contains("\"" + level + "\"", Poco::Message::PRIO_WARNING)) << log.all();
        // Not TLS 1.0 only: the general client context with TLS 1.2 as its floor.
        SSL_CTX* ctx = Poco::Net::SSLManager::instance().defaultClientContext()->sslContext();
        EXPECT_EQ(SSL_CTX_get_min_proto_version(ctx), TLS1_2_VERSION);
        EXPECT_EQ(SSL_CTX_get_max_proto_version(ctx), 0);  // no ceiling
        EXPECT_TRUE(signIn(*trusted_));
    }
}

TEST_F(TlsTest, WithoutTheShippedCaTheSystemStoreIsUsed) {
    // OpenSSL's default store honours SSL_CERT_FILE: pointing it at the test CA makes the
    // system store trust the test server, which only a loaded default store can show.
    clientFolder(false, false);
    ASSERT_EQ(setenv("SSL_CERT_FILE", certs_->caCert.c_str(), 1), 0);
    ZVConnector::initSSL("CLIENT_USE", "VERIFY_STRICT");
    unsetenv("SSL_CERT_FILE");
    EXPECT_TRUE(signIn(*trusted_));
    std::string errorClass;
    EXPECT_FALSE(signIn(*untrusted_, &errorClass));
    EXPECT_EQ(errorClass, "class Poco::Net::SSLException");
}

TEST_F(TlsTest, SchemeDecidesTheTransport) {
    clientFolder(true, false);
    ZVConnector::initSSL("CLIENT_USE", "VERIFY_STRICT");
    const std::string hostPort = "127.0.0.1:" + std::to_string(trusted_->port());
    EXPECT_TRUE(signIn(*trusted_, nullptr, "HTTPS://" + hostPort));
    EXPECT_FALSE(signIn(*trusted_, nullptr, "http://" + hostPort));
}
