// The https listener with certificates made by the openssl command: strict verification passes
// against the test CA and fails against an untrusted certificate, for Poco and for curl.

#include <Poco/Net/AcceptCertificateHandler.h>
#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/SSLManager.h>
#include <gtest/gtest.h>

#include "TestServerHttp.h"
#include "support/TestServerFixture.h"

using namespace zvtest;

namespace {

// An OpenSSL cipher list: everything except anonymous Diffie-Hellman, low-strength, export and MD5
// suites, strongest first.
const char* kCiphers = "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH";

/// The certificates are made once for the whole file (openssl key generation takes a moment).
class Tls : public ::testing::Test {
protected:
    // Runs once before the first Tls test. The folder and certificates are static because gtest
    // builds a new fixture object for each test.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        certs_ = makeTestCertificates((dir_->path() / "certs").string());
        // The library has to be initialised before the SSL manager is set up. The default context
        // registered next does not verify, but the tests give each session its own context, so
        // theirs decides the mode.
        Poco::Net::initializeSSL();
        // As the client does: certificate failures are refused, never asked about.
        Poco::Net::SSLManager::instance().initializeClient(nullptr, new Poco::Net::RejectCertificateHandler(false),
                                                           new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", Poco::Net::Context::VERIFY_NONE));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Returns a server that is already started; it lives as long as the returned pointer. The
    // certificate is a parameter so that a test can pick the one signed by the test CA or the
    // untrusted one.
    std::unique_ptr<TestServer> startServer(const std::string& cert, const std::string& key, bool redirectHttps = false) {
        Options o;
        // The counter gives each server within a test its own folder, "root1" and then "root2". It
        // is not static, so it starts again at 0 for each test.
        o.root = (dir_->path() / ("root" + std::to_string(++n_))).string();
        o.accounts = testServerDefaultAccounts();
        o.https = true;
        o.redirectHttps = redirectHttps;
        o.certFile = cert;
        o.keyFile = key;
        auto s = std::make_unique<TestServer>(o);
        s->start();
        return s;
    }
    // Signs in over a fresh TLS session. The context trusts only caFile, since loading the
    // system's default CAs is switched off (the false argument); 9 is the longest certificate
    // chain accepted. A failed handshake is reported in the answer's error field, which the tests
    // read.
    static HttpAnswer loginOver(std::uint16_t port, const std::string& caFile, Poco::Net::Context::VerificationMode mode) {
        Poco::Net::Context::Ptr ctx =
            new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", caFile, mode, 9, false, kCiphers);
        Poco::Net::HTTPSClientSession session("127.0.0.1", port, ctx);
        session.setTimeout(Poco::Timespan(10, 0));
        return httpOn(session, "POST", "/core/loginguest", "userid=user1&password=pw1");
    }
    static TempDir* dir_;
    static TestCertificates certs_;
    int n_ = 0;
};
TempDir* Tls::dir_ = nullptr;
TestCertificates Tls::certs_;

}  // namespace

TEST_F(Tls, StrictVerificationPassesAgainstTheTestCa) {
    auto s = startServer(certs_.serverCert, certs_.serverKey);
    EXPECT_EQ(s->baseUrl().rfind("https://127.0.0.1:", 0), 0u);
    HttpAnswer a = loginOver(s->port(), certs_.caCert, Poco::Net::Context::VERIFY_STRICT);
    EXPECT_TRUE(a.error.empty()) << a.error;
    EXPECT_NE(a.body.find("<result>1</result>"), std::string::npos);
    EXPECT_EQ(a.cookies.size(), 3u);

    int rc = -1;
    // Curl repeats the check as a second client; --cacert makes it verify against the test CA.
    std::string out = runCommand("curl -s -S --max-time 20 --cacert " + certs_.caCert + " -d 'userid=user1&password=pw1' " +
                                     s->baseUrl() + "/core/loginguest 2>&1",
                                 &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("<result>1</result>"), std::string::npos) << out;
}

TEST_F(Tls, StrictVerificationFailsAgainstAnUntrustedCertificate) {
    // The server shows a self-signed certificate that the test CA did not sign.
    auto s = startServer(certs_.untrustedCert, certs_.untrustedKey);
    HttpAnswer strict = loginOver(s->port(), certs_.caCert, Poco::Net::Context::VERIFY_STRICT);
    EXPECT_FALSE(strict.error.empty());
    // The status stays 0 because the handshake failed before any HTTP reply.
    EXPECT_EQ(strict.status, 0);
    EXPECT_TRUE(s->requests().empty());  // nothing reached the API
    // Without verification the same server answers.
    HttpAnswer loose = loginOver(s->port(), certs_.caCert, Poco::Net::Context::VERIFY_NONE);
    // This success proves the server was reachable, so the strict attempt failed because of the
    // certificate.
    EXPECT_TRUE(loose.error.empty()) << loose.error;

    // Starts at 0, so the check below passes only if curl itself reports a failure.
    int rc = 0;
    runCommand("curl -s --max-time 20 --cacert " + certs_.caCert + " -d 'userid=user1&password=pw1' " + s->baseUrl() +
                   "/core/loginguest >/dev/null 2>&1",
               &rc);
    EXPECT_NE(rc, 0);
    // And the proper server fails against a CA file that is not its issuer.
    auto good = startServer(certs_.serverCert, certs_.serverKey);
    // The reverse mismatch: a properly signed server, but a client that trusts only the unrelated
    // self-signed certificate.
    EXPECT_FALSE(loginOver(good->port(), certs_.untrustedCert, Poco::Net::Context::VERIFY_STRICT).error.empty());
}

// The redirect is followed by hand. The main listener answers 302 with a ticket in the Location,
// and a second session to the redirect port fetches the file with the same cookies.
TEST_F(Tls, RedirectedDownloadsCanGoToAnHttpsListener) {
    auto s = startServer(certs_.serverCert, certs_.serverKey, true);
    EXPECT_EQ(s->redirectBaseUrl().rfind("https://", 0), 0u);
    s->setRedirectDownloads(true);
    // The same path appears below in its encoded form, %2Fuser1%2Ff.txt.
    testServerWriteFile(*s, "/user1/f.txt", "tls bytes");
    HttpAnswer login = loginOver(s->port(), certs_.caCert, Poco::Net::Context::VERIFY_STRICT);
    Poco::Net::Context::Ptr ctx = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", certs_.caCert,
                                                         Poco::Net::Context::VERIFY_STRICT, 9, false, kCiphers);
    Poco::Net::HTTPSClientSession first("127.0.0.1", s->port(), ctx);
    const std::string target = "/core/downloadfile?filepath=%2Fuser1%2Ff.txt&filename=f.txt&redirect=1";
    HttpAnswer moved = httpOn(first, "GET", target, "", {{"Cookie", login.cookieHeader()}});
    ASSERT_EQ(moved.status, 302);
    // The Location must be the other listener's address, the unchanged request target and then a
    // ticket, whose value is not fixed, so only the beginning is compared.
    EXPECT_EQ(moved.header("Location").rfind(s->redirectBaseUrl() + target + "&ticket=", 0), 0u);
    Poco::Net::HTTPSClientSession second("127.0.0.1", s->redirectPort(), ctx);
    HttpAnswer file = httpOn(second, "GET", moved.header("Location"), "", {{"Cookie", login.cookieHeader()}});
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, "tls bytes");
}

// Uses no fixture, as no certificates are needed. Constructing the server with these options
// succeeds; the error comes from start().
TEST(TlsOptions, HttpsWithoutCertificateIsAClearError) {
    TempDir dir;
    Options o;
    o.root = dir.str();
    o.https = true;
    TestServer s(o);
    try {
        s.start();
        // Reached only if start() returns normally. An exception of another type is not caught
        // here and fails the test as well.
        FAIL() << "started without a certificate";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos);
    }
    // A failed start must not leave the server marked as running.
    EXPECT_FALSE(s.running());
}
