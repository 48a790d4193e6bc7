#pragma once

// Starts a zvtestserver in-process for a test: a throw-away backing folder, two accounts, a free
// loopback port. Header-only; link the test with zv_testserver.
//
//   TEST_F(TestServerFixture, Lists) { server().script(...); ... baseUrl() ... }
//
// or without GoogleTest fixtures: zvtest::TestServerTempDir dir; zvtest::TestServer s(opts);

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "testserver/TestServer.h"

namespace zvtest {

/// A fresh folder under the system temp folder, removed with everything in it on destruction.
class TestServerTempDir {
public:
    TestServerTempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "zvtest-XXXXXX").string();
        if (!mkdtemp(templ.data())) throw std::runtime_error("cannot create a temporary folder");
        path_ = templ;
    }
    ~TestServerTempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TestServerTempDir(const TestServerTempDir&) = delete;
    TestServerTempDir& operator=(const TestServerTempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

/// An account with the fields tests set most; the rest keep their defaults.
inline Account testServerAccount(const std::string& name, const std::string& password, const std::string& email = "",
                                 const std::string& displayName = "", const std::string& deviceCode = "") {
    Account a;
    a.name = name;
    a.password = password;
    a.email = email;
    a.displayName = displayName;
    a.deviceCode = deviceCode;
    return a;
}

/// The accounts every fixture server has: user1/pw1 and user2/pw2.
inline std::vector<Account> testServerDefaultAccounts() {
    return {testServerAccount("user1", "pw1", "user1@example.com", "User One", "DEV-111111"),
            testServerAccount("user2", "pw2", "user2@example.com", "User Two", "DEV-222222")};
}

/// Writes `bytes` to a server path's backing file (parent folders made), as a change behind the
/// client's back. Returns the local path.
inline std::string testServerWriteFile(TestServer& server, const std::string& serverPath, const std::string& bytes) {
    std::filesystem::path p = server.localPath(serverPath);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p.string();
}

/// GoogleTest fixture: a started server on a free port with the default accounts. Override
/// options() to change the setup before SetUp() runs.
class TestServerFixture : public ::testing::Test {
protected:
    virtual Options options() {
        Options o;
        o.root = (dir_.path() / "root").string();
        o.stagingDir = (dir_.path() / "staging").string();
        o.accounts = testServerDefaultAccounts();
        return o;
    }
    void SetUp() override {
        server_ = std::make_unique<TestServer>(options());
        server_->start();
    }
    void TearDown() override {
        if (server_) server_->stop();
        server_.reset();
    }
    TestServer& server() { return *server_; }
    std::string baseUrl() const { return server_->baseUrl(); }
    const TestServerTempDir& tempDir() const { return dir_; }

private:
    TestServerTempDir dir_;
    std::unique_ptr<TestServer> server_;
};

}  // namespace zvtest
