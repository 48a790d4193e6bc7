#pragma once

// Fakes and a connection harness for the mount helper's tests: an authorizer that grants or denies
// per right, a signature verifier that decides by the executable's contents, a module loader and a
// sysctl writer that record their calls, a log that keeps its lines, and a
// harness that serves one connection with HandleConnection while the test is the peer.

#include <gtest/gtest.h>

#include "support/FileTestHelpers.h"

#include "helper/HelperClient.h"
#include "helper/HelperCommands.h"
#include "helper/HelperPlatform.h"
#include "helper/HelperProtocol.h"
#include "helper/HelperTool.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zvtest {

using namespace Zarvex::Helper;

/// The helper's tests' folders are TempDir(kHelperDirMode): an unprivileged test user must pass
/// through them.
inline constexpr mode_t kHelperDirMode = 0755;

/// The unprivileged user the tests act for.
inline constexpr uid_t kNobodyUid = 65534;
inline constexpr gid_t kNobodyGid = 65534;

/// Grants the rights in granted, refuses every other with kStatusAuthDenied; a non-zero
/// rebuildStatus makes rebuilding the authorization itself fail.
class FakeAuthorizer : public Authorizer {
public:
    std::set<std::string> granted;
    std::int32_t rebuildStatus = 0;
    std::vector<std::string> asked;  ///< every right asked for, in order
    AuthorizationExternalForm lastForm;

    std::int32_t fromExternalForm(const AuthorizationExternalForm& form, uid_t,
                                  std::unique_ptr<Authorization>& out) override {
        lastForm = form;
        if (rebuildStatus != 0) return rebuildStatus;
        out = std::make_unique<Rebuilt>(*this, form);
        return 0;
    }

    /// Grants every right of the real command table.
    void grantAll() {
        for (const char* suffix :
             {".Mounter.LoadKext", ".Mounter.UnloadKext", ".Mounter.SetSysctls", ".Mounter.CreateMountPoint"})
            granted.insert(helperRightName(suffix));
    }

private:
    class Rebuilt : public Authorization {
    public:
        Rebuilt(FakeAuthorizer& owner, const AuthorizationExternalForm& form) : owner_(owner), form_(form) {}
        std::int32_t copyRight(const char* rightName) override {
            owner_.asked.push_back(rightName);
            return owner_.granted.count(rightName) ? 0 : kStatusAuthDenied;
        }
        AuthorizationExternalForm externalForm() const override { return form_; }

    private:
        FakeAuthorizer& owner_;
        AuthorizationExternalForm form_;
    };
};

/// The client's side of an authorization: holds every right, sends a recognisable form.
class ClientAuthorization : public Authorization {
public:
    ClientAuthorization() {
        for (std::size_t i = 0; i < form_.bytes.size(); ++i) form_.bytes[i] = static_cast<unsigned char>(0xA0 + i);
    }
    std::int32_t copyRight(const char*) override { return 0; }
    AuthorizationExternalForm externalForm() const override { return form_; }

private:
    AuthorizationExternalForm form_;
};

/// Passes the client when clientPasses; passes a module whose whole contents are listed. Records
/// the owner and mode of each file it checked.
class FakeVerifier : public SignatureVerifier {
public:
    bool clientPasses = true;
    std::set<std::string> moduleContents;
    struct Check {
        CodeRequirement requirement;
        uid_t owner;
        mode_t mode;
    };
    std::vector<Check> checks;
    std::function<void(int call)> afterModuleCheck;  ///< runs once a module check is decided

    bool satisfies(int fd, CodeRequirement requirement) override {
        struct stat info {};
        ::fstat(fd, &info);
        checks.push_back({requirement, info.st_uid, info.st_mode & 07777});
        if (requirement == CodeRequirement::AuthorizedClient) return clientPasses;
        const bool passes = moduleContents.count(contentsOf(fd)) != 0;
        if (afterModuleCheck) afterModuleCheck(static_cast<int>(checks.size()));
        return passes;
    }

    static std::string contentsOf(int fd) {
        std::string data;
        readChunks(fd, [&](const char* bytes, std::size_t size) {
            data.append(bytes, size);
            return 0;
        });
        return data;
    }
};

/// Returns result for every call and records what it was asked, with the executable's owner and
/// mode at the time of the call.
class FakeModuleLoader : public ModuleLoader {
public:
    ModuleResult result = ModuleResult::Ok;
    struct Load {
        std::string bundlePath;
        std::string executablePath;
        std::string contents;
        uid_t owner;
        gid_t group;
        mode_t mode;
    };
    std::vector<Load> loads;
    std::vector<std::string> unloads;

    ModuleResult load(const std::string& bundlePath, const std::string& executablePath) override {
        struct stat info {};
        ::lstat(executablePath.c_str(), &info);
        std::string contents;
        if (FILE* f = std::fopen(executablePath.c_str(), "rb")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) contents.append(buffer, n);
            std::fclose(f);
        }
        loads.push_back({bundlePath, executablePath, contents, info.st_uid, info.st_gid, info.st_mode & 07777});
        return result;
    }
    ModuleResult unload(const std::string& moduleName) override {
        unloads.push_back(moduleName);
        return result;
    }
};

/// Records every write; names in failing answer with their errno.
class FakeSysctlWriter : public SysctlWriter {
public:
    std::map<std::string, int> failing;
    std::vector<std::pair<std::string, std::string>> writes;

    int write(const std::string& name, const std::vector<unsigned char>& value) override {
        writes.emplace_back(name, std::string(value.begin(), value.end()));
        auto it = failing.find(name);
        return it == failing.end() ? 0 : it->second;
    }
};

/// Keeps every line; any thread.
class CapturingLog : public HelperLog {
public:
    void write(int level, const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back({level, text});
        changed_.notify_all();
    }
    bool contains(const std::string& text) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::any_of(lines_.begin(), lines_.end(), [&](const auto& line) { return line.second == text; });
    }
    /// Waits until a line equal to text is there, up to the deadline.
    bool waitFor(const std::string& text, std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, deadline, [&] {
            return std::any_of(lines_.begin(), lines_.end(), [&](const auto& line) { return line.second == text; });
        });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<int, std::string>> lines_;
};

/// A request dictionary naming the command.
inline Plist requestFor(const std::string& command) {
    Plist request(plist_new_dict());
    plist_dict_set_item(request.get(), kBASCommandKey, plist_new_string(command.c_str()));
    return request;
}

inline void setString(plist_t dict, const char* key, const std::string& value) {
    plist_dict_set_item(dict, key, plist_new_string(value.c_str()));
}

inline void setInt(plist_t dict, const char* key, std::int64_t value) {
    plist_dict_set_item(dict, key, plist_new_uint(static_cast<std::uint64_t>(value)));
}

/// The status of a response, or a value no status takes when there is none.
inline std::int32_t statusOf(const Plist& response) {
    std::int32_t status;
    if (!response || !plistInt32(plist_dict_get_item(response.get(), kBASErrorKey), status)) return 0x7fffffff;
    return status;
}

/// Deadline on a test's blocking socket reads and writes, so a helper that never answers fails the
/// test instead of hanging it.
inline void setSocketDeadline(int fd, std::chrono::seconds deadline = std::chrono::seconds(30)) {
    timeval tv{static_cast<time_t>(deadline.count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

inline sockaddr_un unixAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

/// A stream socket listening at path.
inline UniqueFd listenAt(const std::string& path) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = unixAddress(path);
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    EXPECT_EQ(::listen(fd.get(), 8), 0);
    return fd;
}

/// A connection to the socket at path, with the test deadline on it.
inline UniqueFd connectTo(const std::string& path) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = unixAddress(path);
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    setSocketDeadline(fd.get());
    return fd;
}

/// The real command table over fakes, with a temporary mount root and staging folder.
struct HelperFakes {
    FakeAuthorizer authorizer;
    FakeVerifier verifier;
    FakeModuleLoader loader;
    FakeSysctlWriter sysctls;
    CapturingLog log;
    HelperCommandContext context;

    HelperFakes() {
        context.loader = &loader;
        context.sysctls = &sysctls;
        context.verifier = &verifier;
        authorizer.grantAll();
    }
};

/// Serves one connection with HandleConnection on a thread while the test plays the peer on the
/// other end of a socket pair. Returns HandleConnection's result; the peer's socket carries a
/// deadline and is closed when client returns, which also ends a server still waiting on it.
inline int serveOne(const HelperCommandEntry* commands, const HelperCommandProc* procs, Authorizer& authorizer,
                    HelperLog& log, uid_t peerUid, gid_t peerGid, const std::function<void(int fd)>& client) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        ADD_FAILURE() << "socketpair failed";
        return -1;
    }
    UniqueFd serverEnd(pair[0]), clientEnd(pair[1]);
    setSocketDeadline(clientEnd.get());
    int result = -1;
    std::thread server([&] {
        result = HandleConnection(log, commands, procs, authorizer, serverEnd.get(), peerUid, peerGid);
        ::shutdown(serverEnd.get(), SHUT_RDWR);  // what closing the connection tells the peer
    });
    client(clientEnd.get());
    clientEnd.reset();
    server.join();
    return result;
}

/// Sends the form and the request, reads the answer. Returns 0 or the errno/status of the step
/// that failed (EPIPE when the helper closed without answering).
inline int exchange(int fd, plist_t request, Plist& response) {
    const AuthorizationExternalForm form = ClientAuthorization().externalForm();
    int err = BASWrite(fd, form.bytes.data(), form.bytes.size());
    if (err == 0) err = BASWriteDictionary(request, fd);
    if (err == 0) err = BASReadDictionary(fd, response);
    return err;
}

/// One request through the real command table as a peer with the given ids; the answer's status,
/// or the failure of the exchange when there was no answer.
inline std::int32_t runCommand(HelperFakes& fakes, plist_t request, uid_t peerUid = 0, gid_t peerGid = 0,
                               Plist* responseOut = nullptr) {
    const HelperCommandTables tables(fakes.context);
    Plist response;
    int exchanged = -1;
    serveOne(tables.commands(), tables.procs(), fakes.authorizer, fakes.log, peerUid, peerGid,
             [&](int fd) { exchanged = exchange(fd, request, response); });
    const std::int32_t status = exchanged == 0 ? statusOf(response) : exchanged;
    if (responseOut != nullptr) *responseOut = std::move(response);
    return status;
}

}  // namespace zvtest
