#pragma once

// The properties tests' setup: a GUI application, a stand-in server with user1's files, settings
// that sign user1 in, the seams answered by a recorder, and TZ and a UTF-8 locale pinned.

#include "common/ZVConnectorDefs.h"
#include "common/ZVConnectorXmlParser.h"
#include "support/SeamRecorder.h"
#include "support/TestServerFixture.h"
#include "support/WxGuiTestEnv.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

namespace zvtest {

class PropertiesFixture : public TestServerFixture {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        // The C library's own conversion would empty non-ASCII names under the C locale; the
        // windows must not depend on it either way.
        std::setlocale(LC_ALL, "C.UTF-8");
        ASSERT_TRUE(startGuiApp());
        TestServerFixture::SetUp();
        testServerWriteFile(server(), "/user1/docs/inside.txt", "in the folder");
        testServerWriteFile(server(), "/user1/report.txt", "the report");
    }
    void TearDown() override {
        drainPendingEvents();
        TestServerFixture::TearDown();
    }
    RecordList settings(const std::string& user = "user1", const std::string& password = "pw1") const {
        auto record = std::make_shared<RecordMap>();
        (*record)[Zarvex::URL_KEY] = baseUrl();
        (*record)[Zarvex::PROFILE_KEY] = user;
        (*record)[Zarvex::PASSWORD_KEY] = password;
        (*record)[Zarvex::RMC_CLIENT_ID] = "client-uuid-props";
        (*record)[Zarvex::RMC_CLIENT_DISP_NAME] = "ZarvexDrive";
        return RecordList{record};
    }
    /// The paths of the requests that reached the server with that path, bodies in order.
    std::vector<std::string> bodiesOf(const std::string& path) {
        std::vector<std::string> out;
        for (const auto& r : server().requests(path)) out.push_back(r.body);
        return out;
    }

    SeamRecorder seams;
};

}  // namespace zvtest
