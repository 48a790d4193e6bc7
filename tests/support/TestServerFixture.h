#pragma once

// Starts a zvtestserver in-process for a test: a throw-away backing folder, two accounts, a free
// loopback port. Header-only; link the test with zv_testserver.
//
//   TEST_F(TestServerFixture, Lists) { server().script(...); ... baseUrl() ... }
//
// or without GoogleTest fixtures: zvtest::TempDir dir; zvtest::TestServer s(opts);

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/FileTestHelpers.h"
#include "testserver/TestServer.h"

namespace zvtest {

/// The shared TempDir under the name this header gave it first.
using TestServerTempDir = TempDir;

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
    const std::string path = server.localPath(serverPath);
    writeWholeFile(path, bytes);
    return path;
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
    const TempDir& tempDir() const { return dir_; }

private:
    TempDir dir_;
    std::unique_ptr<TestServer> server_;
};

}  // namespace zvtest
