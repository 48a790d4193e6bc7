// Remote management: the pending commands with the acknowledgement report, and the log upload.

#include "engine/ZVUtil.h"

#include "common/StaticUtils.h"
#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"

#include <Poco/DateTimeFormatter.h>
#include <Poco/Environment.h>
#include <Poco/Event.h>
#include <Poco/File.h>
#include <Poco/String.h>
#include <Poco/Timestamp.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace Zarvex {

namespace {

std::string withoutBlanks(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

// Copies log to copy, uploads the copy into serverFolder and removes it, whatever happened.
void uploadLogCopy(const ZVConnectorPtr& connector, const std::string& log, const std::string& copy,
                   const std::string& serverFolder) {
    Poco::File(log).copyTo(copy);
    std::string error;
    Poco::Event cancel;
    const bool ok = connector && connector->chunkedUploadFile(serverFolder, copy, error, cancel, "explorer",
                                                              20971520, "", "");
    if (ok)
        ZVLog("sendLogsToServer", LEVEL_INFORMATION)
            << " : " << "sendLogsToServer" << " Uploaded " << copy << " successfully! " << std::endl;
    else
        ZVLog("sendLogsToServer", LEVEL_ERROR)
            << " : " << "sendLogsToServer" << " Attempt to upload " << copy << " failed! " << std::endl;
    Poco::File(copy).remove();
}

std::string stamp() { return Poco::DateTimeFormatter::format(Poco::Timestamp(), "%Y-%m-%d_%H-%M-%S"); }

}  // namespace

void ZVUtil::getRmcPayloadInfo(std::string& status, std::string& message) {
    status = "0";
    const RecordList settings = StaticUtils::getAllSettings(false);
    auto get = [&settings](const std::string& key) -> std::string {
        if (settings.empty() || !settings.front()) return "";
        auto it = settings.front()->find(key);
        return it == settings.front()->end() ? std::string() : it->second;
    };
    auto onOff = [&get](const std::string& key, bool enabledWhenOne) {
        const bool one = get(key) == "1";
        return (one == enabledWhenOne) ? std::string("Enabled") : std::string("Disabled");
    };
    // The settings database hands both keys out even without a row, with an empty value: that
    // is as unset as a missing key.
    const std::string limit = get("maxdownloadsizeinmb");
    const std::string mount = get(MOUNTPOINT_KEY);
    const std::vector<std::pair<std::string, std::string>> items = {
        {"Single File Cache Limit", !limit.empty() ? limit + " MB" : "Unknown"},
        {"Lock Automatically on Edit", onOff("lockonupdate", true)},
        {"Automatic Check for Updates", onOff("autocheckforupdates", true)},
        {"MAC Address", Poco::toUpper(Poco::Environment::nodeId())},
        {"Mute Drive Notifications", onOff("mutemessages", true)},
        {"Automatically Start Drive on Windows Startup", onOff("openexploreronstartup", true)},
        {"Automatic Login on Drive Startup", onOff("disableautologin", false)},
        {"Mount Point", !mount.empty() ? mount : "Not Set"},
        {"Login Mode", get(LOGINMODE_KEY) == "1" ? "Device Code Authentication" : "Username and Password"},
        {"Quillet Office Integration", onOff("officehelperdisabled", false)},
    };
    message.clear();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) message += ",";
        message += items[i].first + "*" + items[i].second;
    }
    ZVLog("getRmcPayloadInfo", LEVEL_TRACE) << " : " << " : Status=[" << status << "] Payload=[" << message << "]"
                                            << std::endl;
}

void ZVUtil::getRmcCommands(RecordList& out) {
    out.clear();
    std::string status, message;
    getRmcPayloadInfo(status, message);
    const ZVConnectorPtr c = connector();
    if (!c || !c->isAuthenticated()) return;
    c->setRmcClientAckPayload(status, message);
    if (!c->getAndAckRmcCommands(out))
        ZVLog("getRmcCommands", LEVEL_ERROR) << " : " << "Error getting Rmc Commands!" << std::endl;
}

void ZVUtil::sendLogsToServer(const std::string& serverFolder) {
    const ZVConnectorPtr c = connector();
    const std::string profile = getProfile();
    try {
        std::string data = StaticUtils::getDataFolder();
        if (!data.empty() && data.back() == '/') data.pop_back();
        const std::string product = StaticUtils::getProductName();
        const std::string log = data + "/" + withoutBlanks(product) + ".log";
        if (!Poco::File(log).exists()) {
            ZVLog("sendLogsToServer", LEVEL_ERROR) << " : " << " File " << log << " not found!" << std::endl;
        } else {
            const std::string copy = data + "/" + product + "_" + profile + "_" + stamp() + ".log";
            ZVLog("sendLogsToServer", LEVEL_INFORMATION)
                << " : " << " Sending debug logs  " << copy << " ==> " << serverFolder << std::endl;
            uploadLogCopy(c, log, copy, serverFolder);
        }
    } catch (const std::exception& e) {
        ZVLog("sendLogsToServer", LEVEL_ERROR) << " : " << " Exception :  " << e.what() << std::endl;
    } catch (...) {
        ZVLog("sendLogsToServer", LEVEL_ERROR) << " : " << " Unknown Exception! " << std::endl;
    }
    // The office add-in's log: its folder exists only where the add-in runs (not on this
    // platform), so a missing APPDATA ends this step with the logged exception.
    try {
        const std::string folder = Poco::Environment::get("APPDATA") + "/" + "Quillet" + "/" + "data";
        const std::string log = folder + "/" + "Viradodavezi" + ".log";
        if (!Poco::File(log).exists()) {
            ZVLog("sendLogsToServer", LEVEL_ERROR)
                << " : " << "sendLogsToServer" << " File " << log << " not found!" << std::endl;
            return;
        }
        const std::string copy = folder + "/" + "ViradodAvezi" + "_" + profile + "_" + stamp() + ".log";
        ZVLog("sendLogsToServer", LEVEL_INFORMATION)
            << " : " << "sendLogsToServer" << " Sending Quillet logs  " << copy << " ==> " << serverFolder << std::endl;
        uploadLogCopy(c, log, copy, serverFolder);
    } catch (const Poco::Exception& e) {
        ZVLog("sendLogsToServer", LEVEL_ERROR)
            << " : " << "sendLogsToServer" << " Exception :  " << e.displayText() << std::endl;
    } catch (const std::exception& e) {
        ZVLog("sendLogsToServer", LEVEL_ERROR) << " : " << "sendLogsToServer" << " Exception :  " << e.what()
                                               << std::endl;
    } catch (...) {
        ZVLog("sendLogsToServer", LEVEL_ERROR) << " : " << "sendLogsToServer" << " Unknown Exception! " << std::endl;
    }
}

}  // namespace Zarvex
