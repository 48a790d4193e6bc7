#include "helper/KextBundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace Zarvex::Helper {
namespace {

constexpr const char* kContents = "Contents";
constexpr const char* kExecutableFolder = "MacOS";
constexpr const char* kInfoPlist = "Info.plist";

int openFolderAt(int parentFd, const char* name, UniqueFd& out) {
    out.reset(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return out.valid() ? 0 : errno;
}

int readWhole(int fd, std::vector<char>& out) {
    out.clear();
    return readChunks(fd, [&](const char* bytes, std::size_t size) {
        out.insert(out.end(), bytes, bytes + size);
        return out.size() > kBASMaxFrameBytes ? EFBIG : 0;
    });
}

// Copies an open file into a new file at (folderFd, name), owned by root with the mode given.
int copyFileAt(int sourceFd, int folderFd, const char* name, mode_t mode) {
    UniqueFd target(::openat(folderFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!target.valid()) return errno;
    const int err = readChunks(sourceFd, [&](const char* bytes, std::size_t size) {
        return BASWrite(target.get(), bytes, size);
    });
    if (err != 0) return err;
    if (::fchown(target.get(), 0, 0) != 0 || ::fchmod(target.get(), mode) != 0) return errno;
    return target.reset();
}

int makeFolderAt(int parentFd, const char* name, UniqueFd& out) {
    if (::mkdirat(parentFd, name, 0700) != 0) return errno;
    if (const int err = openFolderAt(parentFd, name, out); err != 0) return err;
    if (::fchown(out.get(), 0, 0) != 0 || ::fchmod(out.get(), 0755) != 0) return errno;
    return 0;
}

}  // namespace

int openBundleExecutable(int bundleFd, UniqueFd& executableOut, std::string& nameOut) {
    UniqueFd contents;
    if (openFolderAt(bundleFd, kContents, contents) != 0) return EINVAL;
    UniqueFd infoFile(::openat(contents.get(), kInfoPlist, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!infoFile.valid() || ::fstat(infoFile.get(), &info) != 0 || !S_ISREG(info.st_mode)) return EINVAL;
    std::vector<char> bytes;
    if (readWhole(infoFile.get(), bytes) != 0 || bytes.empty()) return EINVAL;
    plist_t parsed = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &parsed);
    Plist infoPlist(parsed);
    if (!infoPlist || plist_get_node_type(infoPlist.get()) != PLIST_DICT) return EINVAL;

    std::string name;
    if (!plistString(plist_dict_get_item(infoPlist.get(), "CFBundleExecutable"), name) || name.empty() ||
        name == "." || name == ".." || name.find('/') != std::string::npos)
        return ENOENT;
    UniqueFd executableFolder;
    if (openFolderAt(contents.get(), kExecutableFolder, executableFolder) != 0) return ENOENT;
    UniqueFd executable(::openat(executableFolder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!executable.valid() || ::fstat(executable.get(), &info) != 0 || !S_ISREG(info.st_mode)) return ENOENT;
    executableOut = std::move(executable);
    nameOut = name;
    return 0;
}

bool ValidateBundleSignature(int bundleFd, SignatureVerifier& verifier, HelperLog& log) {
    UniqueFd executable;
    std::string name;
    if (openBundleExecutable(bundleFd, executable, name) != 0) {
        log.write(kLogDebug, "Failed to validate bundle signature: Create a static code");
        return false;
    }
    if (!verifier.satisfies(executable.get(), CodeRequirement::KernelModule)) {
        log.write(kLogDebug, "Failed to validate bundle signature: Check the static code validity");
        return false;
    }
    return true;
}

StagedBundle::~StagedBundle() {
    if (folder_.empty()) return;
    // The copy holds at most these entries; each removal may fail only where a step never ran.
    if (!executablePath_.empty()) ::unlink(executablePath_.c_str());
    if (!bundlePath_.empty()) {
        ::unlink((bundlePath_ + "/" + kContents + "/" + kInfoPlist).c_str());
        ::rmdir((bundlePath_ + "/" + kContents + "/" + kExecutableFolder).c_str());
        ::rmdir((bundlePath_ + "/" + kContents).c_str());
        ::rmdir(bundlePath_.c_str());
    }
    ::rmdir(folder_.c_str());
}

int PrepareKext(int bundleFd, const std::string& bundleName, const std::string& stagingFolder, StagedBundle& out) {
    if (bundleName.empty() || bundleName == "." || bundleName == ".." || bundleName.find('/') != std::string::npos)
        return EINVAL;
    UniqueFd sourceExecutable;
    std::string executableName;
    if (const int err = openBundleExecutable(bundleFd, sourceExecutable, executableName); err != 0) return err;
    UniqueFd sourceContents, sourceInfo;
    if (const int err = openFolderAt(bundleFd, kContents, sourceContents); err != 0) return err;
    sourceInfo.reset(::openat(sourceContents.get(), kInfoPlist, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!sourceInfo.valid()) return errno;

    std::string folderTemplate = stagingFolder + "/ZVFSMounterHelper.XXXXXX";
    if (::mkdtemp(folderTemplate.data()) == nullptr) return errno;
    out.folder_ = folderTemplate;
    UniqueFd folder, bundle, contents, executableFolder;
    if (const int err = openFolderAt(AT_FDCWD, out.folder_.c_str(), folder); err != 0) return err;
    if (::fchown(folder.get(), 0, 0) != 0 || ::fchmod(folder.get(), 0700) != 0) return errno;

    if (const int err = makeFolderAt(folder.get(), bundleName.c_str(), bundle); err != 0) return err;
    out.bundlePath_ = out.folder_ + "/" + bundleName;
    if (const int err = makeFolderAt(bundle.get(), kContents, contents); err != 0) return err;
    if (const int err = makeFolderAt(contents.get(), kExecutableFolder, executableFolder); err != 0) return err;
    if (const int err = copyFileAt(sourceInfo.get(), contents.get(), kInfoPlist, 0644); err != 0) return err;
    const std::string executablePath =
        out.bundlePath_ + "/" + kContents + "/" + kExecutableFolder + "/" + executableName;
    const int err = copyFileAt(sourceExecutable.get(), executableFolder.get(), executableName.c_str(), 0755);
    out.executablePath_ = executablePath;  // set even on failure, so a partial file is removed
    return err;
}

}  // namespace Zarvex::Helper
