#include "helper/HelperPlatform.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>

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

}  // namespace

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
    // The pidfd pins the process the socket names; while it lives, its pid is not reused, so the
    // executable just opened is that process's own.
    if (::syscall(SYS_pidfd_send_signal, pidfd.get(), 0, nullptr, 0) != 0) return errno;
    out.uid = credentials.uid;
    out.gid = credentials.gid;
    out.pid = credentials.pid;
    out.executable = std::move(executable);
    return 0;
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

std::set<std::string> parseDigestList(const std::string& text) {
    std::set<std::string> digests;
    std::string current;
    auto flush = [&] {
        if (!current.empty()) digests.insert(current);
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

DigestAllowlist::DigestAllowlist(std::set<std::string> clientDigests, std::set<std::string> moduleDigests)
    : clientDigests_(std::move(clientDigests)), moduleDigests_(std::move(moduleDigests)) {}

bool DigestAllowlist::satisfies(int executableFd, CodeRequirement requirement) {
    const std::set<std::string>& allowed =
        requirement == CodeRequirement::AuthorizedClient ? clientDigests_ : moduleDigests_;
    const std::string digest = sha256Hex(executableFd);
    return !digest.empty() && allowed.count(digest) != 0;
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
