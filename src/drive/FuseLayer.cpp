#include "drive/FuseLayer.h"

#include <Poco/Path.h>

#include "platform/ProcessRunner.h"

#include <fuse_lowlevel.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

namespace Zarvex::FuseLayer {

namespace {

std::atomic<int> g_serving{0};  // loops serving a volume now

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::string piece;
    std::istringstream in(text);
    while (std::getline(in, piece, separator))
        if (!piece.empty()) out.push_back(piece);
    return out;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// Runs argv[0] (looked up on PATH) with argv, no shell; the exit status, -1 when it did not run.
int run(const std::vector<std::string>& args) { return Platform::runAndWait(args); }

// /proc/mounts writes blanks and other odd bytes of a path as octal escapes.
std::string unescapeMountField(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string oct = field.substr(i + 1, 3);
            if (oct.size() == 3 && oct.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(oct, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

}  // namespace

std::vector<std::string> buildArguments(const std::string& mountPoint, const std::string& optionString,
                                        const std::vector<std::string>& extraOptions) {
    std::vector<std::string> argv = {"zarvexdrive", mountPoint};
    std::vector<std::string> kept;
    bool foreground = false, debug = false;
    for (std::string option : split(optionString, ',')) {
        if (startsWith(option, "-o")) option = option.substr(2);
        if (option.empty()) continue;
        if (option == "-f") foreground = true;
        else if (option == "debug" || option == "-d") debug = true;
        else if (option == "default_permissions" || startsWith(option, "fsname=")) kept.push_back(option);
        // daemon_timeout, kill_on_unmount and volname belong to another FUSE port; this library
        // refuses a mount that names them, as it does any option it does not know.
    }
    kept.push_back("big_writes");
    for (const auto& o : extraOptions) kept.push_back(o);
    if (foreground) argv.push_back("-f");
    if (debug) argv.push_back("-d");
    std::string joined;
    for (const auto& o : kept) {
        if (!joined.empty()) joined += ",";
        // A comma inside a value would split it into two options.
        std::string escaped;
        for (char c : o) {
            if (c == ',') escaped += "\\";
            escaped += c;
        }
        joined += escaped;
    }
    argv.push_back("-o");
    argv.push_back(joined);
    return argv;
}

namespace {
// The channel and mount point of the volume being served, for invalidateAttributes.
std::mutex g_servedMutex;
struct fuse_chan* g_servedChannel = nullptr;  // guarded by g_servedMutex
std::string g_servedMountPoint;               // guarded by g_servedMutex

void setServed(struct fuse_chan* channel, const char* mountPoint) {
    std::lock_guard<std::mutex> lock(g_servedMutex);
    g_servedChannel = channel;
    g_servedMountPoint = mountPoint ? mountPoint : "";
}
}  // namespace

bool invalidateAttributes(const std::string& volumePath) {
    std::string mountPoint;
    {
        std::lock_guard<std::mutex> lock(g_servedMutex);
        if (!g_servedChannel) return false;
        mountPoint = g_servedMountPoint;
    }
    // This library numbers the kernel's items itself and shows that number as the inode: the
    // kernel's own attributes give it, without a request to the drive.
    struct statx sx {};
    if (::statx(AT_FDCWD, (mountPoint + volumePath).c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_INO,
                &sx) != 0)
        return false;
    std::lock_guard<std::mutex> lock(g_servedMutex);
    if (!g_servedChannel) return false;
    return fuse_lowlevel_notify_inval_inode(g_servedChannel, sx.stx_ino, -1, 0) == 0;
}

int mountAndServe(const std::vector<std::string>& args, const struct fuse_operations& operations) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    struct fuse_args fuseArgs = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
    char* mountPoint = nullptr;
    int multithreaded = 0, foreground = 0;
    if (fuse_parse_cmdline(&fuseArgs, &mountPoint, &multithreaded, &foreground) != 0 || !mountPoint) {
        fuse_opt_free_args(&fuseArgs);
        return 1;
    }
    struct fuse_chan* channel = fuse_mount(mountPoint, &fuseArgs);
    if (!channel) {
        free(mountPoint);
        fuse_opt_free_args(&fuseArgs);
        return 1;
    }
    struct fuse* fs = fuse_new(channel, &fuseArgs, &operations, sizeof(operations), nullptr);
    if (!fs) {
        fuse_unmount(mountPoint, channel);
        free(mountPoint);
        fuse_opt_free_args(&fuseArgs);
        return 1;
    }
    ++g_serving;
    setServed(channel, mountPoint);
    const int result = multithreaded ? fuse_loop_mt(fs) : fuse_loop(fs);
    setServed(nullptr, nullptr);
    fuse_unmount(mountPoint, channel);
    --g_serving;
    fuse_destroy(fs);
    free(mountPoint);
    fuse_opt_free_args(&fuseArgs);
    return result == 0 ? 0 : 1;
}

bool requestInterrupted() {
    // The library's request context exists only while a loop serves; a thread that is not
    // serving a request has a context without a volume.
    if (g_serving.load() == 0) return false;
    const struct fuse_context* context = fuse_get_context();
    return context && context->fuse && fuse_interrupted() != 0;
}

bool unmount(const std::string& mountPoint, bool lazy) {
    if (::geteuid() == 0) {
        std::vector<std::string> args = {"umount"};
        if (lazy) args.push_back("-l");
        args.push_back(mountPoint);
        return run(args) == 0;
    }
    std::vector<std::string> args = {"fusermount", "-u"};
    if (lazy) args.push_back("-z");
    args.push_back(mountPoint);
    return run(args) == 0;
}

bool isMounted(const std::string& mountPoint) {
    const std::string wanted = Poco::Path(mountPoint).makeDirectory().toString();
    std::ifstream mounts("/proc/mounts");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string device, where, type;
        fields >> device >> where >> type;
        if (type.rfind("fuse", 0) != 0) continue;
        if (Poco::Path(unescapeMountField(where)).makeDirectory().toString() == wanted) return true;
    }
    return false;
}

}  // namespace Zarvex::FuseLayer
