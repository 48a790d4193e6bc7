#include "helper/HelperPlatform.h"

#include <openssl/evp.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77  // Linux 6.5; older kernels answer ENOPROTOOPT
#endif

namespace Zarvex::Helper {
namespace {

class RootPeerAuthorization : public Authorization {
public:
    RootPeerAuthorization(const AuthorizationExternalForm& form, uid_t peerUid) : form_(form), peerUid_(peerUid) {}
    std::int32_t copyRight(const char*) override { return peerUid_ == 0 ? 0 : kStatusAuthDenied; }
    AuthorizationExternalForm externalForm() const override { return form_; }

private:
    AuthorizationExternalForm form_;
    uid_t peerUid_;
};

int openPeerPidfd(int connection, pid_t pid, UniqueFd& out) {
    int pidfd = -1;
    socklen_t length = sizeof pidfd;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) == 0 && pidfd >= 0) {
        out.reset(pidfd);
        return 0;
    }
    if (errno != ENOPROTOOPT && errno != EINVAL) return errno;
    // Older kernel: the pid may have been reused before this call; the liveness check after the
    // executable is opened still refuses a peer that is gone by then.
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd < 0) return errno;
    out.reset(static_cast<int>(fd));
    return 0;
}

int pidfdAlive(int pidfd) { return ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0 ? 0 : errno; }

/// Field 22 of /proc/PID/stat, the process's start time; the name in field 2 may hold anything,
/// so the fields are counted from its closing parenthesis.
int readStartTime(pid_t pid, unsigned long long& out) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return errno == ENOENT ? ESRCH : errno;
    char text[1024];
    const ssize_t n = ::pread(file.get(), text, sizeof text - 1, 0);
    if (n <= 0) return n == 0 ? ESRCH : errno;
    text[n] = '\0';
    const char* close = std::strrchr(text, ')');
    if (close == nullptr) return EIO;
    const char* at = close + 1;
    for (int field = 3; field < 22; ++field) {
        while (*at == ' ') ++at;
        while (*at != ' ' && *at != '\0') ++at;
    }
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(at, &end, 10);
    return end == at || errno != 0 ? EIO : 0;
}

/// The inode of the other end of a connected Unix socket, through the kernel's socket diagnostics.
int unixPeerInode(int connection, ino_t& out) {
    struct stat own {};
    if (::fstat(connection, &own) != 0) return errno;
    UniqueFd netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!netlink.valid()) return errno;
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_UNIX;
    message.request.udiag_states = ~0U;
    message.request.udiag_ino = static_cast<__u32>(own.st_ino);
    message.request.udiag_show = UDIAG_SHOW_PEER;
    message.request.udiag_cookie[0] = message.request.udiag_cookie[1] = ~0U;  // no cookie
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return errno;
    alignas(nlmsghdr) char reply[8192];
    const ssize_t received = ::recv(netlink.get(), reply, sizeof reply, 0);
    if (received < 0) return errno;
    unsigned length = static_cast<unsigned>(received);
    for (auto* h = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(h, length); h = NLMSG_NEXT(h, length)) {
        if (h->nlmsg_type == NLMSG_ERROR) {
            const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
            return error->error != 0 ? -error->error : ENOENT;
        }
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
        const auto* found = static_cast<const unix_diag_msg*>(NLMSG_DATA(h));
        if (found->udiag_ino != own.st_ino) continue;
        int left = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof *found));
        for (auto* a = reinterpret_cast<rtattr*>(const_cast<unix_diag_msg*>(found) + 1); RTA_OK(a, left);
             a = RTA_NEXT(a, left)) {
            if (a->rta_type == UNIX_DIAG_PEER && RTA_PAYLOAD(a) >= sizeof(__u32)) {
                __u32 peer = 0;
                std::memcpy(&peer, RTA_DATA(a), sizeof peer);
                out = peer;
                return 0;
            }
        }
    }
    return ENOENT;
}

}  // namespace

int peerSocketHolders(int connection, std::set<pid_t>& holders) {
    ino_t peer = 0;
    if (const int err = unixPeerInode(connection, peer); err != 0) return err;
    const std::string wanted = "socket:[" + std::to_string(peer) + "]";
    holders.clear();
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc) return errno;
    while (const dirent* process = ::readdir(proc.get())) {
        char* end = nullptr;
        const long pid = std::strtol(process->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        const std::string fdFolder = std::string("/proc/") + process->d_name + "/fd";
        std::unique_ptr<DIR, int (*)(DIR*)> fds(::opendir(fdFolder.c_str()), ::closedir);
        if (!fds) continue;  // gone meanwhile
        while (const dirent* fd = ::readdir(fds.get())) {
            char target[64];
            const ssize_t n = ::readlinkat(::dirfd(fds.get()), fd->d_name, target, sizeof target - 1);
            if (n <= 0) continue;
            target[n] = '\0';
            if (wanted == target) {
                holders.insert(static_cast<pid_t>(pid));
                break;
            }
        }
    }
    return 0;
}

std::int32_t RootPeerAuthorizer::fromExternalForm(const AuthorizationExternalForm& form, uid_t peerUid,
                                                  std::unique_ptr<Authorization>& out) {
    out = std::make_unique<RootPeerAuthorization>(form, peerUid);
    return 0;
}

int readPeerIdentity(int connection, PeerIdentity& out) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return errno;
    if (credentials.pid <= 0) return ESRCH;
    UniqueFd pidfd;
    int err = openPeerPidfd(connection, credentials.pid, pidfd);
    if (err != 0) return err;
    const std::string exePath = "/proc/" + std::to_string(credentials.pid) + "/exe";
    UniqueFd executable(::open(exePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!executable.valid()) return errno == ENOENT ? ESRCH : errno;
    struct stat exe {};
    if (::fstat(executable.get(), &exe) != 0) return errno;
    unsigned long long startTime = 0;
    if ((err = readStartTime(credentials.pid, startTime)) != 0) return err;
    // The pidfd pins the process the socket names; while it lives, its pid is not reused, so the
    // executable just opened and the start time just read are that process's own.
    if ((err = pidfdAlive(pidfd.get())) != 0) return err;
    out.uid = credentials.uid;
    out.gid = credentials.gid;
    out.pid = credentials.pid;
    out.executable = std::move(executable);
    out.pidfd = std::move(pidfd);
    out.startTime = startTime;
    out.executableDevice = exe.st_dev;
    out.executableInode = exe.st_ino;
    return 0;
}

int confirmPeerIdentity(int connection, const PeerIdentity& peer) {
    if (!peer.pidfd.valid()) return EPERM;
    unsigned long long startTime = 0;
    if (const int err = readStartTime(peer.pid, startTime); err != 0) return err;
    struct stat exe {};
    const std::string exePath = "/proc/" + std::to_string(peer.pid) + "/exe";
    if (::stat(exePath.c_str(), &exe) != 0) return errno == ENOENT ? ESRCH : errno;
    if (const int err = pidfdAlive(peer.pidfd.get()); err != 0) return err;
    if (startTime != peer.startTime || exe.st_dev != peer.executableDevice || exe.st_ino != peer.executableInode)
        return EPERM;
    std::set<pid_t> holders;
    if (const int err = peerSocketHolders(connection, holders); err != 0) return err;
    // What connected must be what speaks: another holder could be a child of a program that
    // exec'd an allowed executable only to pass this check.
    return holders == std::set<pid_t>{peer.pid} ? 0 : EPERM;
}

std::string sha256Hex(int fd) {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return {};
    const int err = readChunks(fd, [&](const char* bytes, std::size_t size) {
        return EVP_DigestUpdate(context.get(), bytes, size) == 1 ? 0 : EIO;
    });
    if (err != 0) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &digestLength) != 1) return {};
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < digestLength; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0xF];
    }
    return hex;
}

AllowedExecutables parseDigestList(const std::string& text) {
    AllowedExecutables digests;
    std::string current;
    auto flush = [&] {
        const auto colon = current.find(':');
        if (colon != std::string::npos && colon > 0 && colon + 1 < current.size()) {
            const std::string size = current.substr(colon + 1);
            char* end = nullptr;
            errno = 0;
            const unsigned long long bytes = std::strtoull(size.c_str(), &end, 10);
            if (std::isdigit(static_cast<unsigned char>(size.front())) && *end == '\0' && errno == 0)
                digests[current.substr(0, colon)] = bytes;
        }
        current.clear();
    };
    for (char c : text) {
        if (c == ',' || c == ';' || std::isspace(static_cast<unsigned char>(c)))
            flush();
        else
            current += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    flush();
    return digests;
}

DigestAllowlist::DigestAllowlist(AllowedExecutables clients, AllowedExecutables modules)
    : clients_(std::move(clients)), modules_(std::move(modules)) {}

bool DigestAllowlist::satisfies(int executableFd, CodeRequirement requirement) {
    const AllowedExecutables& allowed = requirement == CodeRequirement::AuthorizedClient ? clients_ : modules_;
    if (allowed.empty()) return false;
    struct stat file {};
    if (::fstat(executableFd, &file) != 0 || !S_ISREG(file.st_mode)) return false;
    bool sizeListed = false;
    for (const auto& [digest, size] : allowed) sizeListed = sizeListed || size == static_cast<std::uint64_t>(file.st_size);
    if (!sizeListed) return false;
    const std::string digest = sha256Hex(executableFd);
    const auto it = allowed.find(digest);
    return !digest.empty() && it != allowed.end() && it->second == static_cast<std::uint64_t>(file.st_size);
}

ModuleResult KernelModuleLoader::load(const std::string&, const std::string& executablePath) {
    UniqueFd module(::open(executablePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!module.valid()) return errno == ENOENT ? ModuleResult::NotFound : ModuleResult::Failed;
    if (::syscall(SYS_finit_module, module.get(), "", 0) == 0) return ModuleResult::Ok;
    switch (errno) {
        case EEXIST: return ModuleResult::Ok;
        case EPERM:
        case EKEYREJECTED:
        case ENOKEY: return ModuleResult::PolicyRefused;
        case ENOENT: return ModuleResult::NotFound;
        default: return ModuleResult::Failed;
    }
}

ModuleResult KernelModuleLoader::unload(const std::string& moduleName) {
    if (::syscall(SYS_delete_module, moduleName.c_str(), O_NONBLOCK) == 0) return ModuleResult::Ok;
    return errno == ENOENT ? ModuleResult::NotFound : ModuleResult::Failed;
}

int ProcSysWriter::write(const std::string& name, const std::vector<unsigned char>& value) {
    if (name.empty() || name.find('/') != std::string::npos || name.front() == '.' || name.back() == '.' ||
        name.find("..") != std::string::npos)
        return EINVAL;
    std::string path = root_ + "/";
    for (char c : name) path += c == '.' ? '/' : c;
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!file.valid()) return errno;
    const int err = BASWrite(file.get(), value.data(), value.size());
    if (err != 0) return err;
    return file.reset();
}

SyslogHelperLog::SyslogHelperLog() { ::openlog(nullptr, LOG_PERROR | LOG_PID, LOG_DAEMON); }

SyslogHelperLog::~SyslogHelperLog() { ::closelog(); }

void SyslogHelperLog::write(int level, const std::string& text) { ::syslog(level, "%s", text.c_str()); }

}  // namespace Zarvex::Helper
