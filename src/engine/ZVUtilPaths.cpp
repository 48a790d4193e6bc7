// Root folders, path translation, the path helpers and the cache, transfer and recovery folders.

#include "engine/ZVUtil.h"

#include "common/StaticUtils.h"
#include "common/ZVConnectorDefs.h"
#include "common/ZVDefaultCfg.h"
#include "common/ZVLog.h"
#include "engine/UIEvents.h"
#include "engine/ZVLocalFS.h"

#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/String.h>

#include <utf8proc.h>

#include <cstdlib>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace Zarvex {

namespace {

// "//" becomes "/" in one pass from the left: three slashes in a row become two.
std::string singleSlashes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            out += '/';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A root prefix counts only as whole path components: "/My Filesbackup" is not under "/My Files".
bool beginsWithRoot(const std::string& path, const std::string& prefix) {
    if (prefix.empty()) return false;
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    return path.size() == prefix.size() || path[prefix.size()] == '/';
}

std::string translate(const std::string& path, const std::vector<std::pair<const std::string*, const std::string*>>& rows) {
    for (const auto& [prefix, replacement] : rows) {
        if (beginsWithRoot(path, *prefix)) return *replacement + path.substr(prefix->size());
    }
    return path;
}

// The composed (NFC) form of a UTF-8 text; ASCII and text that is no UTF-8 stay as they are.
std::string composed(const std::string& text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return text;
    utf8proc_uint8_t* normal = utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(text.c_str()));
    if (!normal) return text;
    std::string out(reinterpret_cast<char*>(normal));
    std::free(normal);
    return text.find('\0') == std::string::npos ? out : text;
}

}  // namespace

ZVUtil::Roots ZVUtil::roots() const {
    std::lock_guard<std::mutex> lock(sessionMutex_);
    return roots_;
}

void ZVUtil::setupTranslations() {
    RecordList config;
    {
        std::lock_guard<std::mutex> lock(sessionMutex_);
        config = serverConfig_;
    }
    bool teamEnabledPresent = false;
    const bool teamEnabled = StaticUtils::firstValue(config, "teamfolderenabled", &teamEnabledPresent) == "1";
    if (teamEnabled) printXmlData("setupTranslations", config);

    std::lock_guard<std::mutex> lock(sessionMutex_);
    Roots& r = roots_;
    if (teamEnabled) {
        r.teamFoldersLocal = "/Team Folders";
        bool hasName = false;
        const std::string name = StaticUtils::firstValue(config, "teamfoldername", &hasName);
        if (hasName) {
            if (!name.empty()) r.teamFoldersLocal = "/" + name;
            r.teamFolderAccount = StaticUtils::firstValue(config, "teamfolderaccount");
        }
        r.teamFoldersRemote = "/SHARED/" + r.teamFolderAccount;
    } else {
        r.teamFoldersLocal.clear();
        r.teamFoldersRemote.clear();
    }
    const std::string network = StaticUtils::firstValue(config, "networkfoldername");
    r.networkSharesLocal = network.empty() ? "/Network Shares" : "/" + network;
    r.networkSharesRemote = "/EXTERNAL";
    r.myFilesLocal = "/My Files";
    r.myFilesRemote = "/" + profile_;
    r.sharedWithMeLocal = "/Shared with Me";
    r.sharedRemote = "/SHARED";
}

std::string ZVUtil::x2Remote(const std::string& drivePath) const {
    if (drivePath == "/") return "";
    const Roots r = roots();
    // Before the first sign-in every text is empty and nothing changes. "\\" is an ordinary
    // character of a name here, never a separator: only whole "/" components are translated.
    const std::string out = translate(drivePath, {{&r.myFilesLocal, &r.myFilesRemote},
                                                  {&r.teamFoldersLocal, &r.teamFoldersRemote},
                                                  {&r.sharedWithMeLocal, &r.sharedRemote},
                                                  {&r.networkSharesLocal, &r.networkSharesRemote}});
    return serverSpelling(out);
}

std::string ZVUtil::serverSpelling(const std::string& serverPath) const {
    if (!hasSpellings_.load()) return serverPath;
    const std::string asked = composed(serverPath);
    std::lock_guard<std::mutex> lock(spellingMutex_);
    // The longest part of the path the server lists in its own form decides; what follows it is
    // a name the server has not listed (a file being made), kept as it is.
    for (std::size_t end = asked.size();; end = asked.rfind('/', end - 1)) {
        auto it = spellings_.find(asked.substr(0, end));
        if (it != spellings_.end()) return it->second + asked.substr(end);
        if (end == 0 || end == std::string::npos) break;
    }
    return serverPath;
}

void ZVUtil::noteServerSpelling(const std::string& serverPath) {
    const std::string composedPath = composed(serverPath);
    if (composedPath == serverPath) return;
    std::lock_guard<std::mutex> lock(spellingMutex_);
    spellings_[composedPath] = serverPath;
    hasSpellings_ = true;
}

std::string ZVUtil::x2LocalAsListed(const std::string& serverPath) const {
    if (serverPath.empty()) return "/";
    const Roots r = roots();
    return translate(serverPath, {{&r.myFilesRemote, &r.myFilesLocal},
                                  {&r.teamFoldersRemote, &r.teamFoldersLocal},
                                  {&r.sharedRemote, &r.sharedWithMeLocal},
                                  {&r.networkSharesRemote, &r.networkSharesLocal}});
}

std::string ZVUtil::x2Local(const std::string& serverPath) const {
    // The volume shows composed names whatever form the server keeps them in.
    return composed(x2LocalAsListed(serverPath));
}

std::string ZVUtil::networkShareName() {
    std::lock_guard<std::mutex> lock(sessionMutex_);
    if (!serverConfig_.empty() && networkShareDisplayName_.empty()) {
        networkShareDisplayName_ = "Network Shares";
        const std::string name = StaticUtils::firstValue(serverConfig_, "networkfoldername");
        if (!name.empty()) networkShareDisplayName_ = name;
    }
    return networkShareDisplayName_;
}

std::string ZVUtil::teamFolderName() {
    std::lock_guard<std::mutex> lock(sessionMutex_);
    if (!serverConfig_.empty() && teamFolderDisplayName_.empty()) {
        const std::string name = StaticUtils::firstValue(serverConfig_, "teamfoldername");
        if (!name.empty()) teamFolderDisplayName_ = name;
    }
    return teamFolderDisplayName_;
}

std::string ZVUtil::teamFolderAccountName() const {
    std::lock_guard<std::mutex> lock(sessionMutex_);
    return StaticUtils::firstValue(serverConfig_, "teamfolderaccount");
}

std::string ZVUtil::getFolderPath(const std::string& path, std::string& name) {
    if (path.empty()) return "";
    const std::size_t last = path.rfind('/');
    if (last == std::string::npos) {
        name = path;
        return "";
    }
    name = path.substr(last + 1);
    return path.substr(0, last + 1);
}

std::string ZVUtil::stripTrailingSlash(const std::string& path) {
    if (path.empty()) return path;
    if (path.back() == '/') return path.substr(0, path.size() - 1);
    return path;
}

std::string ZVUtil::appendSlash(const std::string& path) {
    if (path.empty()) return path;
    return path.back() == '/' ? path : path + "/";
}

bool ZVUtil::isSafeFolderName(const std::string& name) {
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find('\0') == std::string::npos && name.find("..") == std::string::npos;
}

// <base>/<urlName>.<profile>; "" when the name would leave the base.
std::string ZVUtil::sessionFolder(bool refresh, std::string* override) {
    const RecordList settings = getCachedSettings(refresh);
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(sessionMutex_);
        if (sessionFolder_) {
            if (override) *override = sessionFolder_->override;
            return sessionFolder_->folder;
        }
        generation = settingsGeneration_;
    }
    std::string expanded;
    const std::string folder = computeSessionFolder(settings, expanded);
    if (override) *override = expanded;
    std::lock_guard<std::mutex> lock(sessionMutex_);
    // Kept only when the settings it came from are still the current ones.
    if (!settings.empty() && generation == settingsGeneration_) sessionFolder_ = SessionFolder{folder, expanded};
    return folder;
}

std::string ZVUtil::computeSessionFolder(const RecordList& settings, std::string& expanded) {
    std::string base = StaticUtils::getDataFolder();
    const std::string user = StaticUtils::firstValue(settings, PROFILE_KEY);
    bool hasLocation = false;
    const std::string location = StaticUtils::firstValue(settings, "cachelocation", &hasLocation);
    if (hasLocation && !location.empty() && Poco::toUpper(location) != "DEFAULT") {
        expanded = ZVDefaultCfg::expandString(location);
        if (!expanded.empty()) base = expanded;
    }
    const std::string folder = StaticUtils::urlName() + "." + user;
    if (!isSafeFolderName(user) || !isSafeFolderName(folder)) {
        ZVLog("getCachePath", LEVEL_ERROR) << " : " << "Refusing cache folder for profile [" << user << "]"
                                           << std::endl;
        return "";
    }
    return base + "/" + folder;
}

std::string ZVUtil::getCachePath(bool refresh) {
    const std::string folder = sessionFolder(refresh);
    return folder.empty() ? "" : singleSlashes(folder + "/" + "Cache");
}

std::string ZVUtil::getRecoveredFolder() {
    std::string override;
    const std::string folder = sessionFolder(false, &override);
    ZVLog("getRecoveredFolder", LEVEL_INFORMATION) << " : " << " : Cache Override = " << override << std::endl;
    return folder.empty() ? "" : folder + "/" + "Recovered";
}

std::string ZVUtil::getTransferFolder() {
    const std::string folder = sessionFolder(false);
    return folder.empty() ? "" : singleSlashes(folder + "/" + "Transfers");
}

std::string ZVUtil::getCachedPathForPath(const std::string& drivePath) {
    return pathUnder(getCachePath(false), cacheSpelling(drivePath));
}

std::string ZVUtil::cacheSpelling(const std::string& drivePath) const {
    if (!hasSpellings_.load()) return drivePath;
    const std::string spelled = x2LocalAsListed(x2Remote(drivePath));
    return spelled == "/" && drivePath.empty() ? drivePath : spelled;
}

namespace {
// An absolute path already in its normal form: no empty, "." or ".." component, no trailing
// separator, no NUL. Under a root of that form it stays under it as it is.
bool normalAbsolute(const std::string& path) {
    if (path.size() < 2 || path[0] != '/' || path.back() == '/' || path.find('\0') != std::string::npos) return false;
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::size_t n = end - start;
        if (n == 0 || (n == 1 && path[start] == '.') || (n == 2 && path[start] == '.' && path[start + 1] == '.'))
            return false;
        start = end + 1;
    }
    return true;
}
}  // namespace

std::string ZVUtil::pathUnder(const std::string& root, const std::string& relative) {
    namespace fs = std::filesystem;
    if (root.empty()) return "";
    // Every file operation asks this of its cache path: the common case needs no path arithmetic.
    if (normalAbsolute(root) && normalAbsolute(relative)) return root + relative;
    const fs::path base = fs::path(root).lexically_normal();
    const fs::path joined = (base / fs::path(relative).relative_path()).lexically_normal();
    // Compared component by component: "/cache2" is not under "/cache", and a name that only
    // looks like ".." inside a longer name ("a\\..\\b") is one ordinary component.
    const fs::path rel = joined.lexically_relative(base);
    const bool inside = relative.find('\0') == std::string::npos && !rel.empty() &&
                        (rel == "." || *rel.begin() != "..");
    if (!inside) {
        ZVLog("pathUnder", LEVEL_ERROR) << " : " << "Refusing [" << relative << "]: it leads outside " << root
                                        << std::endl;
        return "";
    }
    std::string out = joined.string();
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

void ZVUtil::deleteRecoveredFolder() {
    const std::string folder = getRecoveredFolder();
    if (folder.empty()) return;
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) return;
    std::filesystem::remove_all(folder, ec);
    if (!ec) makePrivateFolders(folder);
    if (ec)
        ZVLog("deleteRecoveredFolder", LEVEL_ERROR)
            << " : " << "Folder [" << folder << "] remove failed with [" << ec.message() << "]" << std::endl;
}

namespace {

// The name in Recovered of serverPath's drive path, and of its n-th further copy.
std::filesystem::path recoveredName(const std::filesystem::path& wanted, int n) {
    if (n == 0) return wanted;
    return wanted.parent_path() /
           (wanted.stem().string() + " (recovered " + std::to_string(n) + ")" + wanted.extension().string());
}

bool sameBytes(const std::string& a, const std::string& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y) return false;
    std::vector<char> bx(65536), by(65536);
    while (x && y) {
        x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
        y.read(by.data(), static_cast<std::streamsize>(by.size()));
        if (x.gcount() != y.gcount() || std::memcmp(bx.data(), by.data(), static_cast<std::size_t>(x.gcount())) != 0)
            return false;
    }
    return x.eof() && y.eof() && !x.bad() && !y.bad();
}

// Copies (or, when move, first tries to move) localFile into Recovered under serverPath's drive
// path; the new file's path or "".
std::string placeInRecovered(ZVUtil& util, const std::string& serverPath, const std::string& localFile, bool move) {
    namespace fs = std::filesystem;
    const std::string recovered = util.getRecoveredFolder();
    std::error_code ec;
    if (recovered.empty() || !fs::is_regular_file(fs::symlink_status(localFile, ec))) return "";
    const std::string inside = ZVUtil::pathUnder(recovered, util.x2Local(serverPath));
    if (inside.empty()) return "";
    const fs::path wanted(inside);
    if (!makePrivateFolders(wanted.parent_path().string())) return "";
    // An earlier copy of the same path is somebody's version too: keep it, number the new one.
    fs::path target = wanted;
    // symlink_status: a dangling link counts as taken, so nothing is ever written through one.
    for (int n = 1; fs::exists(fs::symlink_status(target, ec)); ++n) target = recoveredName(wanted, n);
    if (move) {
        // A rename within the disk needs no room, so a full cache disk still keeps the change.
        fs::rename(localFile, target, ec);
        if (!ec) {
            ZVLog("copyToRecoveredLocation", LEVEL_INFORMATION) << " : " << "Moved to " << target.string() << std::endl;
            makePrivateFile(target.string());
            return target.string();
        }
        ec.clear();
    }
    ZVLog("copyToRecoveredLocation", LEVEL_INFORMATION) << " : " << "Copying to " << target.string() << std::endl;
    fs::copy_file(localFile, target, fs::copy_options::none, ec);
    if (ec) {
        ZVLog("copyToRecoveredLocation", LEVEL_ERROR)
            << " : " << "Copy of " << localFile << " to " << target.string() << " failed: " << ec.message() << std::endl;
        fs::remove(target, ec);
        return "";
    }
    makePrivateFile(target.string());
    if (move) fs::remove(localFile, ec);
    return target.string();
}

}  // namespace

std::string ZVUtil::copyToRecoveredQuietly(const std::string& serverPath, const std::string& localFile) {
    return placeInRecovered(*this, serverPath, localFile, false);
}

std::string ZVUtil::moveToRecoveredQuietly(const std::string& serverPath, const std::string& localFile) {
    return placeInRecovered(*this, serverPath, localFile, true);
}

bool ZVUtil::newestRecoveredHolds(const std::string& serverPath, const std::string& localFile) {
    namespace fs = std::filesystem;
    const std::string recovered = getRecoveredFolder();
    std::error_code ec;
    if (recovered.empty()) return false;
    const std::uintmax_t size = fs::file_size(localFile, ec);
    if (ec) return false;
    const std::string inside = pathUnder(recovered, x2Local(serverPath));
    if (inside.empty()) return false;
    const fs::path wanted(inside);
    // Copies are numbered into the first free name, so after the user removed some the newest
    // is the one written last, not the one with the highest number.
    fs::path newest;
    fs::file_time_type newestTime{};
    const std::string prefix = wanted.stem().string() + " (recovered ";
    const std::string suffix = ")" + wanted.extension().string();
    for (auto it = fs::directory_iterator(wanted.parent_path(), ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const bool ours = it->path().filename() == wanted.filename() ||
                          (name.size() > prefix.size() + suffix.size() && name.rfind(prefix, 0) == 0 &&
                           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                                       name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                                       [](unsigned char c) { return std::isdigit(c) != 0; }));
        std::error_code statEc;
        if (!ours || !it->is_regular_file(statEc)) continue;
        const fs::file_time_type time = it->last_write_time(statEc);
        if (statEc) continue;
        if (newest.empty() || time > newestTime) {
            newest = it->path();
            newestTime = time;
        }
    }
    if (newest.empty()) return false;
    const std::uintmax_t keptSize = fs::file_size(newest, ec);
    return !ec && keptSize == size && sameBytes(newest.string(), localFile);
}

bool ZVUtil::copyToRecoveredLocation(const std::string& serverPath, const std::string& localFile) {
    const std::string copy = copyToRecoveredQuietly(serverPath, localFile);
    if (copy.empty()) return false;
    uiPostEvent(SHOW_NOTIFICATION, "Copied to " + copy, 1);
    return true;
}

}  // namespace Zarvex
