// Data folder, file-name rules, path helpers and the large-file seek.

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Logger.h>
#include <Poco/Path.h>
#include <Poco/StringTokenizer.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <istream>
#include <limits>

#include "common/StaticUtils.h"
#include "common/ZVLog.h"
#include "platform/OwnFolders.h"
#include "platform/UserFolders.h"

namespace Zarvex {
namespace {

// Folders office programs write their safe-save copies into; matched case-sensitively, in order.
constexpr std::array<const char*, 7> kOfficeFolderMarks = {".docx.sb-", ".doc.sb-", ".xlsx.sb-", ".xls.sb-",
                                                          ".ppt.sb-",  ".pptx.sb-", ".rtf.sb-"};

// Extensions of other programs' temporary and partial downloads, lower case.
constexpr std::array<const char*, 6> kTempExtensions = {"tmp", "crdownload", "partial", "part", "download", "~tmp"};

const std::string kFuseHiddenPrefix = ".fuse_hidden";

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Every part between separators ("/" and "\\" unless told), empty parts kept.
std::vector<std::string> pathParts(const std::string& path, const char* separators = "/\\") {
    Poco::StringTokenizer tokens(path, separators, 0);
    return std::vector<std::string>(tokens.begin(), tokens.end());
}

}  // namespace

std::string StaticUtils::getDataFolder() {
    return Platform::userPath("Library/Application Support/" + getCompanyName() + "/" + getProductName() + "/data/");
}

std::string StaticUtils::getDBPath() {
    const std::string folder = getDataFolder();
    createPrivateFolder(folder);
    return folder + "zvd2.sq";
}

void StaticUtils::createPrivateFolder(const std::string& folder) {
    Poco::Path path(folder);
    path.makeDirectory();
    path.makeAbsolute();
    std::string name = path.toString();
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    // Parents the client makes in the user's home are readable as home folders usually are; the
    // folder itself is the user's alone. A link or another user's folder on the way is refused.
    const Platform::OwnPathResult made = Platform::makeOwnFolder(name, 0700, 0755);
    if (!made.ok) {
        Poco::Logger::root().error("Refusing the private folder: " + made.reason);
        throw Poco::FileException("cannot use " + name, made.reason);
    }
}

bool StaticUtils::makeFilePrivate(const std::string& path) {
    const Platform::OwnPathResult made = Platform::makeOwnFilePrivate(path, true);
    if (made.refused) Poco::Logger::root().error("Refusing the private file: " + made.reason);
    return made.ok;
}

bool StaticUtils::isTempOfficeFolder(const std::string& path) {
    for (const char* mark : kOfficeFolderMarks) {
        if (path.find(mark) != std::string::npos) {
            ZVLog("isTempOfficeFolder", LEVEL_TRACE) << " : " << path << " is a temp folder" << std::endl;
            return true;
        }
    }
    return false;
}

bool StaticUtils::isTempFile(const std::string& path) {
    if (isTempOfficeFolder(path)) return true;
    // Asked several times of every file operation: the name after the last separator is taken as
    // it stands, without splitting the whole path (a path ending in a separator is split).
    std::string name;
    const std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos || cut + 1 < path.size()) {
        name = path.substr(cut == std::string::npos ? 0 : cut + 1);
    } else {
        std::string folder;
        splitFolder(path, name, folder);
    }
    ZVLog("isTempFile", LEVEL_DEBUG) << " : " << "Testing for temp file: " << name << std::endl;
    if (startsWith(name, "~")) return true;
    if (name == ".DS_Store") return true;
    if (startsWith(name, kFuseHiddenPrefix)) return true;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = asciiLower(name.substr(dot + 1));
    for (const char* temp : kTempExtensions)
        if (ext == temp) return true;
    return !ext.empty() && ext.back() == '~';
}

void StaticUtils::splitFolder(const std::string& path, std::string& name, std::string& folder) {
    splitFolder(path, name, folder, FolderSeparator::AsInPath);
}

void StaticUtils::splitFolder(const std::string& path, std::string& name, std::string& folder,
                              FolderSeparator written) {
    if (path.empty()) return;
    const char separator =
        written == FolderSeparator::AsInPath && path.find('\\') != std::string::npos ? '\\' : '/';
    const std::vector<std::string> parts =
        written == FolderSeparator::SlashOnly ? pathParts(path, "/") : pathParts(path);
    if (parts.empty()) return;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) folder += parts[i] + separator;
    name = parts.back();
}

std::string StaticUtils::stripTrailingSlash(const std::string& path) {
    if (path.empty() || path == "/" || path == "\\") return path;
    if (path.back() == '/' || path.back() == '\\') return path.substr(0, path.size() - 1);
    return path;
}

std::string StaticUtils::stripMountString(const std::string& path) {
    if (path == "\\") return path;
    const std::vector<std::string> parts = pathParts(path);
    std::string result = "/";
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (i > 1) result += "/";
        result += parts[i];
    }
    return result;
}

bool StaticUtils::largeFileSeek(std::iostream& stream, Poco::Int64 offset) {
    // A file stream keeps one position for reading and writing: moving the write one moves both.
    return seekInSteps(stream, offset, "largeFileSeek");
}

bool StaticUtils::seekInSteps(std::ostream& stream, Poco::Int64 offset, const std::string& logName) {
    constexpr Poco::Int64 kMaxStep = std::numeric_limits<std::int32_t>::max();
    static_assert(kMaxStep == 2147483647, "steps must fit a 32-bit stream offset");
    try {
        stream.clear();
        stream.seekp(0, std::ios::beg);
        if (stream.fail()) return false;
        Poco::Int64 remaining = offset;
        while (remaining > 0) {
            const Poco::Int64 step = remaining < kMaxStep ? remaining : kMaxStep;
            stream.seekp(static_cast<std::streamoff>(step), std::ios::cur);
            if (stream.fail()) return false;
            remaining -= step;
        }
        return remaining == 0;
    } catch (const Poco::Exception& e) {
        Poco::Logger::get(ZVLoggers::ROOT).error(logName + "Exception " + e.displayText());
    } catch (const std::exception& e) {
        Poco::Logger::get(ZVLoggers::ROOT).error(logName + "std::exception " + e.what());
    }
    return false;
}

}  // namespace Zarvex
