// Transfers over TLS: bodies move straight between file and socket, past the library's streams,
// so both directions are checked on a TLS socket too (whole file, a range, and chunked upload).

#include "support/ConnectorTestSupport.h"
#include "support/FileTestHelpers.h"

#include <Poco/Event.h>

#include <filesystem>

using namespace Zarvex;
using zvconn::ConnectorFixture;
namespace fs = std::filesystem;

namespace {

class TlsTransfer : public ConnectorFixture {
protected:
    // Certificates and the client's TLS files are made once; initSSL is process-wide and reads
    // its files from the working folder.
    static void SetUpTestSuite() {
        dir_ = new zvtest::TempDir;
        certs_ = new zvtest::TestCertificates(zvtest::makeTestCertificates((dir_->path() / "certs").string()));
        fs::copy_file(certs_->caCert, dir_->path() / "clientca.pem");
        fs::copy_file(certs_->serverCert, dir_->path() / "clientcert.pem");
        oldCwd_ = new fs::path(fs::current_path());
        fs::current_path(dir_->path());
        ZVConnector::initSSL("CLIENT_USE", "VERIFY_STRICT");
    }
    static void TearDownTestSuite() {
        fs::current_path(*oldCwd_);
        delete oldCwd_;
        delete certs_;
        delete dir_;
    }
    zvtest::Options options() override {
        zvtest::Options o = ConnectorFixture::options();
        o.https = true;
        o.certFile = certs_->serverCert;
        o.keyFile = certs_->serverKey;
        o.redirectListener = false;
        return o;
    }

    static zvtest::TempDir* dir_;
    static zvtest::TestCertificates* certs_;
    static fs::path* oldCwd_;
};

zvtest::TempDir* TlsTransfer::dir_ = nullptr;
zvtest::TestCertificates* TlsTransfer::certs_ = nullptr;
fs::path* TlsTransfer::oldCwd_ = nullptr;

}  // namespace

TEST_F(TlsTransfer, DownloadAndChunkedUploadAreByteExact) {
    ASSERT_EQ(baseUrl().rfind("https://", 0), 0u);
    const std::string remote = zvtest::patternBytes(3 * 1024 * 1024 + 11, 5);
    zvtest::testServerWriteFile(server(), "/user1/big.bin", remote);
    fs::create_directories(tempDir().path() / "cache");
    const std::string local = tempDir().str() + "/cache/big.bin";
    auto c = signedIn();

    std::string error;
    ASSERT_TRUE(c->downloadFile("/user1/big.bin", "", local, error)) << error;
    EXPECT_EQ(zvtest::readWholeFile(local), remote);

    zvtest::writeWholeFile(local, std::string(remote.size(), 'z'));
    ASSERT_TRUE(c->downloadFile("/user1/big.bin", "", local, error, "", 1000001, -1)) << error;
    EXPECT_EQ(zvtest::readWholeFile(local), std::string(1000001, 'z') + remote.substr(1000001));

    fs::create_directories(server().localPath("/user1/up"));
    Poco::Event never;
    ASSERT_TRUE(c->chunkedUploadFile("/user1/up", local, error, never, "explorer", 1024 * 1024, "", "")) << error;
    EXPECT_EQ(server().requests("/upload").size(), 4u);
    EXPECT_EQ(zvtest::readWholeFile(server().localPath("/user1/up/big.bin")), zvtest::readWholeFile(local));
    ASSERT_TRUE(c->uploadFile("/user1/up", local, error, "explorer", -1, "")) << error;
    EXPECT_EQ(zvtest::readWholeFile(server().localPath("/user1/up/big.bin")), zvtest::readWholeFile(local));
}
