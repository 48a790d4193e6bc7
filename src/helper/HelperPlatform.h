#pragma once

// The services the helper asks of the system, each behind one small interface so the tests can
// put a fake in its place: the authorization of a right, the identity of the peer on the socket,
// the check of an executable against an allowlist, the kernel-module loader, the writer of
// /proc/sys values and the system log. The Linux implementations are declared here too.

#include "helper/HelperProtocol.h"

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Zarvex::Helper {

/// The 32 bytes that open every connection: the client's authorization in a form that can cross
/// the socket. Its size is part of the wire protocol.
struct AuthorizationExternalForm {
    std::array<unsigned char, 32> bytes{};
};
static_assert(sizeof(AuthorizationExternalForm) == 32, "the external form is 32 bytes on the wire");

/// One client's authorization, rebuilt from its external form.
class Authorization {
public:
    virtual ~Authorization() = default;
    /// Asks for one right (interaction allowed, rights extended). 0 when granted, otherwise an
    /// authorization status such as kStatusAuthDenied or kStatusAuthCanceled.
    virtual std::int32_t copyRight(const char* rightName) = 0;
    /// The form that stands for this authorization on the wire.
    virtual AuthorizationExternalForm externalForm() const = 0;
};

/// Rebuilds an authorization from the form a client sent.
class Authorizer {
public:
    virtual ~Authorizer() = default;
    /// 0 and the authorization, or an authorization status (out stays empty).
    virtual std::int32_t fromExternalForm(const AuthorizationExternalForm& form, uid_t peerUid,
                                          std::unique_ptr<Authorization>& out) = 0;
};

/// There is no authorization daemon here: every right is granted to a root peer and refused
/// (kStatusAuthDenied) to anyone else. A user runs the mount tool through sudo or pkexec.
class RootPeerAuthorizer : public Authorizer {
public:
    std::int32_t fromExternalForm(const AuthorizationExternalForm& form, uid_t peerUid,
                                  std::unique_ptr<Authorization>& out) override;
};

/// Who is on the other end of a local socket.
struct PeerIdentity {
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    pid_t pid = 0;
    UniqueFd executable;  ///< the peer's executable, opened read-only, for the signature check
    UniqueFd pidfd;       ///< pins the peer's pid while the identity is in use
    unsigned long long startTime = 0;  ///< field 22 of /proc/PID/stat: tells a reused pid apart
    dev_t executableDevice = 0;        ///< of the executable opened
    ino_t executableInode = 0;
};

/// Reads the peer of a connected Unix socket: its credentials (SO_PEERCRED) and its executable,
/// which is opened through /proc only while a pidfd of the peer holds its pid and the process is
/// checked to be alive after the open, so a pid reused by another program cannot pass. The pidfd
/// comes from SO_PEERPIDFD where the kernel has it (race-free), else from pidfd_open. Returns 0 or
/// an errno value (ESRCH when the peer is gone).
int readPeerIdentity(int connection, PeerIdentity& out);

/// Whether the peer read by readPeerIdentity is still what was checked, called once its
/// executable has been checked: the same live process (pid, start time), still running the
/// executable that was opened (device and inode of /proc/PID/exe), and the only process that holds
/// the connection's other end. A program that connected, forked a child keeping the socket and
/// then exec'd an allowed executable is refused by the last rule; one that exec'd while its
/// executable was hashed by the others. Returns 0 or an errno value (EPERM: not the same).
int confirmPeerIdentity(int connection, const PeerIdentity& peer);

/// The processes of the system holding the other end of a connected Unix socket; ENOENT (as an
/// errno value) when the kernel does not name it. Root sees every process.
int peerSocketHolders(int connection, std::set<pid_t>& holders);

/// Which requirement an executable is checked against.
enum class CodeRequirement {
    AuthorizedClient,  ///< the mount tool, the only client the helper answers
    KernelModule,      ///< the filesystem module that LoadKext may load
};

/// Checks executables against the helper's requirements.
class SignatureVerifier {
public:
    virtual ~SignatureVerifier() = default;
    /// True when the open executable satisfies the requirement. Reads from the descriptor's
    /// current content; does not change its offset's meaning for anyone else (uses pread).
    virtual bool satisfies(int executableFd, CodeRequirement requirement) = 0;
};

/// Digests (lower-case hex) of allowed executables, each with its size in bytes.
using AllowedExecutables = std::map<std::string, std::uint64_t>;

/// The stand-in for a code signature: an allowlist of SHA-256 digests with the executables' sizes
/// per requirement. An executable passes when its digest is listed; an empty list, or a file
/// whose size is none of the listed ones, is refused before anything is read, so a huge file
/// cannot keep the helper hashing.
class DigestAllowlist : public SignatureVerifier {
public:
    DigestAllowlist(AllowedExecutables clients, AllowedExecutables modules);
    bool satisfies(int executableFd, CodeRequirement requirement) override;

private:
    AllowedExecutables clients_;
    AllowedExecutables modules_;
};

/// SHA-256 of everything readable from the descriptor (from offset 0), as lower-case hex; empty
/// when it cannot be read.
std::string sha256Hex(int fd);

/// The allowlist of a build setting: entries "<digest>:<size>" separated by ",", ";" or blanks,
/// digests lower-cased. An entry without a decimal size is dropped: its size could not be checked
/// before hashing.
AllowedExecutables parseDigestList(const std::string& text);

/// Outcome of a module operation, as the kext commands report them.
enum class ModuleResult { Ok, PolicyRefused, NotFound, Failed };

/// Loads and unloads the filesystem's kernel module.
class ModuleLoader {
public:
    virtual ~ModuleLoader() = default;
    /// Loads the module file of a prepared (root-owned) bundle.
    virtual ModuleResult load(const std::string& bundlePath, const std::string& executablePath) = 0;
    /// Unloads the module with the given name.
    virtual ModuleResult unload(const std::string& moduleName) = 0;
};

/// finit_module and delete_module. A module that is already loaded counts as loaded; a refusal
/// by the kernel's module policy (signature enforcement, module loading disabled) is PolicyRefused.
class KernelModuleLoader : public ModuleLoader {
public:
    ModuleResult load(const std::string& bundlePath, const std::string& executablePath) override;
    ModuleResult unload(const std::string& moduleName) override;
};

/// Sets kernel tunables by their dotted names.
class SysctlWriter {
public:
    virtual ~SysctlWriter() = default;
    /// Writes the bytes as the tunable's new value. Returns 0 or an errno value.
    virtual int write(const std::string& name, const std::vector<unsigned char>& value) = 0;
};

/// Writes "a.b.c" to /proc/sys/a/b/c. Names with "/" or empty parts are refused (EINVAL); the
/// file is opened without following a symbolic link.
class ProcSysWriter : public SysctlWriter {
public:
    explicit ProcSysWriter(std::string root = "/proc/sys") : root_(std::move(root)) {}
    int write(const std::string& name, const std::vector<unsigned char>& value) override;

private:
    std::string root_;
};

/// The service's log. Levels are the syslog ones the helper uses: 3 error, 4 warning,
/// 6 information, 7 debug. Thread-safe.
class HelperLog {
public:
    virtual ~HelperLog() = default;
    virtual void write(int level, const std::string& text) = 0;
};

/// The system log, facility daemon, every line copied to standard error.
class SyslogHelperLog : public HelperLog {
public:
    SyslogHelperLog();
    ~SyslogHelperLog() override;
    void write(int level, const std::string& text) override;
};

inline constexpr int kLogError = 3;
inline constexpr int kLogWarning = 4;
inline constexpr int kLogInfo = 6;
inline constexpr int kLogDebug = 7;

}  // namespace Zarvex::Helper
