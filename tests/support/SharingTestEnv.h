#pragma once

// The sharing tests' setup: a stand-in server with the default accounts, settings that sign user1
// in, and helpers that read what reached the server.

#include "common/ZVConnectorDefs.h"
#include "common/ZVConnectorXmlParser.h"
#include "sharing/SharingController.h"
#include "support/TestServerFixture.h"

#include <memory>
#include <string>

namespace zvtest {

/// A settings list signing `user` in with `password` against baseUrl.
inline RecordList sharingSettings(const std::string& baseUrl, const std::string& user = "user1",
                                  const std::string& password = "pw1") {
    auto record = std::make_shared<RecordMap>();
    (*record)[Zarvex::URL_KEY] = baseUrl;
    (*record)[Zarvex::PROFILE_KEY] = user;
    (*record)[Zarvex::PASSWORD_KEY] = password;
    (*record)[Zarvex::RMC_CLIENT_ID] = "client-uuid-share";
    (*record)[Zarvex::RMC_CLIENT_DISP_NAME] = "ZarvexDrive";
    return RecordList{record};
}

/// A started stand-in server with the default accounts, for tests outside the fixture.
struct StandaloneSharingServer {
    TempDir dir;
    std::unique_ptr<TestServer> server;
    StandaloneSharingServer() {
        Options options;
        options.root = (dir.path() / "root").string();
        options.stagingDir = (dir.path() / "staging").string();
        options.accounts = testServerDefaultAccounts();
        server = std::make_unique<TestServer>(options);
        server->start();
    }
    ~StandaloneSharingServer() { server->stop(); }
};

/// A fixture server with user1's files "/user1/docs" (a folder) and "/user1/report.txt".
class SharingFixture : public TestServerFixture {
protected:
    void SetUp() override {
        TestServerFixture::SetUp();
        testServerWriteFile(server(), "/user1/docs/inside.txt", "in the folder");
        testServerWriteFile(server(), "/user1/report.txt", "the report");
    }
    RecordList settings(const std::string& user = "user1", const std::string& password = "pw1") const {
        return sharingSettings(baseUrl(), user, password);
    }
    /// Signs controller in as user1 and shares "/user1/docs" restricted to named members; the
    /// share's id, "" (with a failure recorded) when a step failed.
    std::string restrictedFolderShare(Zarvex::SharingController& controller) {
        std::string error;
        const bool ok = controller.initializeConnection(settings(), "ZarvexDrive", {}) &&
                        controller.quickshare("/user1/docs", error) && controller.setSharePublic(false, error);
        EXPECT_TRUE(ok) << error;
        return ok ? controller.getShareId() : "";
    }
    /// Requests that reached the server on any path but the sign-in.
    std::vector<LoggedRequest> shareRequests() {
        std::vector<LoggedRequest> out;
        for (auto& r : server().requests())
            if (r.path != "/core/loginguest" && r.path != "/core/getsystemstatus") out.push_back(r);
        return out;
    }
};

}  // namespace zvtest
