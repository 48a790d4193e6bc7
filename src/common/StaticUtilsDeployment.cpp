// Deployment files ("config.xml", "custom.xml"), branding and version comparison.

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Logger.h>
#include <Poco/Path.h>
#include <Poco/StringTokenizer.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <vector>

#include "common/PLISTHandler.h"
#include "common/StaticUtils.h"
#include "common/ZVConnectorDefs.h"
#include "common/ZVLog.h"

namespace Zarvex {
namespace {

const std::string kDefaultProductName = "Zarvex Pelvane2";
const std::string kEmptyProductName = "CustomOstrel";
const std::string kDefaultCompanyName = "Zarvex";
const std::string kDefaultSupportURL = "https://help.zarvexdrive.net/pelvane2/";
const std::string kDefaultUpdateURL = "https://updates.zarvexdrive.net/pelvane2/macupdate.xml";
const std::string kFusePlistPath = "/Library/Frameworks/OSXFUSE.framework/Versions/Current/Resources/Info.plist";

std::mutex deploymentMutex;      // guards deploymentFolder
std::string deploymentFolder;    // "" = the executable's folder

std::string executableFolder() {
    std::array<char, 4096> buf{};
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return Poco::Path::current();
    return Poco::Path(std::string(buf.data(), static_cast<std::size_t>(n))).parent().toString();
}

// One branding value: `absent` when the key or a single record is missing, `empty` when the key
// is present but empty.
std::string brandingValue(const std::string& key, const std::string& absent, const std::string& empty) {
    const RecordList records = StaticUtils::readXml(MORVIX_CUSTOM);
    if (records.size() != 1 || !records.front()) return absent;
    auto it = records.front()->find(key);
    if (it == records.front()->end()) return absent;
    return it->second.empty() ? empty : it->second;
}

// Splits a version at "." into integers the way atoi reads them; the parts count is kept.
std::vector<int> versionParts(const std::string& version) {
    std::vector<int> parts;
    Poco::StringTokenizer tokens(version, ".", Poco::StringTokenizer::TOK_TRIM);
    for (const std::string& t : tokens) parts.push_back(std::atoi(t.c_str()));
    return parts;
}

}  // namespace

std::string StaticUtils::getDeploymentFolder() {
    {
        std::lock_guard<std::mutex> lock(deploymentMutex);
        if (!deploymentFolder.empty()) return deploymentFolder;
    }
    static const std::string exeFolder = executableFolder();
    return exeFolder;
}

void StaticUtils::setDeploymentFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(deploymentMutex);
    deploymentFolder = folder;
}

RecordList StaticUtils::readXml(const std::string& fileName) {
    Poco::Path path(fileName);
    if (path.isRelative()) path = Poco::Path(Poco::Path::forDirectory(getDeploymentFolder()), fileName);
    const std::string full = path.toString();
    try {
        if (!Poco::File(full).exists()) return {};
        ZVXmlHandler handler(CONFIG_RECORD);
        MorvixXmlParser::parseFile(handler, full);
        return handler.getParsedData();
    } catch (const Poco::Exception& e) {
        std::cerr << e.displayText() << std::endl;
        return {};
    }
}

RecordList StaticUtils::parseXml(const std::string& xml, const std::string& recordName) {
    try {
        ZVXmlHandler handler(recordName);
        MorvixXmlParser::parseText(handler, xml);
        return handler.getParsedData();
    } catch (const Poco::Exception& e) {
        std::cerr << e.displayText() << std::endl;
        return {};
    }
}

std::string StaticUtils::getProductName() { return brandingValue(PRODUCTNAME, kDefaultProductName, kEmptyProductName); }

std::string StaticUtils::getCompanyName() { return brandingValue("company", kDefaultCompanyName, kDefaultCompanyName); }

std::string StaticUtils::getSupportURL() { return brandingValue(SUPPORTURL, kDefaultSupportURL, ""); }

std::string StaticUtils::getUpdateURL() { return brandingValue("macupdateurl", kDefaultUpdateURL, ""); }

bool StaticUtils::compareVersions(const std::string& first, const std::string& second, bool secondIsNewer) {
    if (first == second || first.empty()) return false;
    const std::vector<int> a = versionParts(first);
    if (a.size() != 4 || second.empty()) return false;
    const std::vector<int> b = versionParts(second);
    if (b.size() != 4) return false;
    return secondIsNewer ? (b > a) : (a > b);
}

std::map<std::string, std::string> StaticUtils::getOSXFusePlist() {
    Poco::Logger& log = Poco::Logger::get(ZVLoggers::ROOT);
    std::map<std::string, std::string> entries;
    try {
        if (!Poco::File(kFusePlistPath).exists()) {
            log.error(std::string("getOSXFusePlist") + " PLIST Path " + kFusePlistPath + " does not exist");
            return entries;
        }
        Poco::FileInputStream in(kFusePlistPath);
        readPlist(in, entries);
        log.information("===================== OSXFUSE PLIST ========================");
        for (const auto& [key, value] : entries) log.information(key + " : " + value);
        log.information(std::string(61, '='));
    } catch (...) {
        log.error(std::string("getOSXFusePlist") + " Failed parsing OSX Plist ");
    }
    return entries;
}

}  // namespace Zarvex
