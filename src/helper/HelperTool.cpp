#include "helper/HelperTool.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Internal invariants hold in every build, release included: a violation ends the process with the
// place and the condition. No client input reaches them.
#define ZV_HELPER_REQUIRE(condition)                                                                  \
    do {                                                                                              \
        if (!(condition)) {                                                                           \
            std::fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition);              \
            std::abort();                                                                             \
        }                                                                                             \
    } while (0)

namespace Zarvex::Helper {
namespace {

std::string withErrno(const char* text, int err) { return std::string(text) + ": " + std::strerror(err); }

std::size_t procCount(const HelperCommandProc* commandProcs) {
    std::size_t count = 0;
    while (commandProcs[count] != nullptr) ++count;
    return count;
}

bool CommandArraySizeMatchesCommandProcArraySize(const HelperCommandEntry* commands,
                                                 const HelperCommandProc* commandProcs) {
    return commandCount(commands) == procCount(commandProcs);
}

// Counts the UTF-16 units of a UTF-8 text; false when the bytes are not well-formed UTF-8.
bool utf16Units(const std::string& text, std::size_t& units) {
    units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length;
        std::uint32_t codePoint;
        if (lead < 0x80) {
            length = 1;
            codePoint = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        static const std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < kSmallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        units += codePoint >= 0x10000 ? 2 : 1;
        i += length;
    }
    return true;
}

// Arms (or, with zero, disarms) the one-shot request alarm.
void setAlarm(std::chrono::milliseconds period) {
    itimerval timer{};
    timer.it_value.tv_sec = static_cast<time_t>(period.count() / 1000);
    timer.it_value.tv_usec = static_cast<suseconds_t>((period.count() % 1000) * 1000);
    ::setitimer(ITIMER_REAL, &timer, nullptr);
}

// Binds a stream socket at path with mode 0666. A stale socket left at the path by an earlier run
// is replaced; anything else there makes the bind fail.
int bindListeningSocket(const std::string& path, UniqueFd& out, const char*& failedStep) {
    failedStep = "Could not create listening socket";
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) return errno;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return ENAMETOOLONG;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    failedStep = "Could not bind listening socket";
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) ::unlink(path.c_str());
    if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return errno;
    if (::chmod(path.c_str(), 0666) != 0) return errno;
    failedStep = "Could not listen on socket";
    if (::listen(socket.get(), SOMAXCONN) != 0) return errno;
    out = std::move(socket);
    return 0;
}

}  // namespace

std::size_t commandCount(const HelperCommandEntry* commands) {
    std::size_t count = 0;
    while (commands[count].commandName != nullptr) ++count;
    return count;
}

void checkCommandTables(const HelperCommandEntry* commands, const HelperCommandProc* commandProcs) {
    ZV_HELPER_REQUIRE(commands != nullptr && commandProcs != nullptr);
    ZV_HELPER_REQUIRE(commands[0].commandName != nullptr);
    ZV_HELPER_REQUIRE(CommandArraySizeMatchesCommandProcArraySize(commands, commandProcs));
}

std::int32_t FindCommand(plist_t request, const HelperCommandEntry* commands, std::size_t& indexOut) {
    try {
        std::string name;
        if (!plistString(plist_dict_get_item(request, kBASCommandKey), name)) return kStatusParamErr;
        std::size_t units = 0;
        if (!utf16Units(name, units)) return kStatusCoercion;
        if (units > kBASMaxCommandNameUnits) return kStatusParamErr;
        for (std::size_t index = 0; commands[index].commandName != nullptr; ++index) {
            if (name == commands[index].commandName) {
                indexOut = index;
                return 0;
            }
        }
        return MapErrnoToStatus(ENOENT);
    } catch (const std::bad_alloc&) {
        return kStatusMemFull;
    }
}

int HandleConnection(HelperLog& log, const HelperCommandEntry* commands, const HelperCommandProc* commandProcs,
                     Authorizer& authorizer, int fd, uid_t clientUID, gid_t clientGID) {
    checkCommandTables(commands, commandProcs);
    ZV_HELPER_REQUIRE(fd >= 0);

    AuthorizationExternalForm form;
    int result = BASRead(fd, form.bytes.data(), form.bytes.size());
    if (result != 0) return result;

    std::unique_ptr<Authorization> auth;
    const std::int32_t authStatus = authorizer.fromExternalForm(form, clientUID, auth);
    if (authStatus != 0) return MapStatusToErrno(authStatus);
    ZV_HELPER_REQUIRE(auth != nullptr);

    Plist request;
    result = BASReadDictionary(fd, request);
    if (result != 0) return result;

    Plist response(plist_new_dict());
    if (!response) return kStatusCoercion;
    // Whatever descriptors the handler listed are closed on every path; they were only lent.
    struct CloseListed {
        plist_t response;
        ~CloseListed() { BASCloseDescriptorArray(plist_dict_get_item(response, kBASDescriptorArrayKey)); }
    } closeListed{response.get()};

    std::size_t index = 0;
    std::int32_t status = FindCommand(request.get(), commands, index);
    if (status == 0 && commands[index].rightName != nullptr) status = auth->copyRight(commands[index].rightName);
    if (status == 0) {
        status = commandProcs[index](*auth, commands[index].handlerContext, request.get(), response.get(), log,
                                     clientUID, clientGID);
        if (status == 0)
            log.write(kLogDebug, "Command callback succeeded");
        else
            log.write(kLogDebug, "Command callback failed: " + std::to_string(status));
    }

    if (plist_dict_get_item(response.get(), kBASErrorKey) == nullptr) {
        plist_t number = plist_new_uint(static_cast<std::uint64_t>(static_cast<std::int64_t>(status)));
        if (number == nullptr) return kStatusCoercion;
        plist_dict_set_item(response.get(), kBASErrorKey, number);
    }

    result = BASWriteDictionary(response.get(), fd);
    if (result != 0) return result;

    plist_t descriptors = plist_dict_get_item(response.get(), kBASDescriptorArrayKey);
    if (descriptors != nullptr) {
        if (plist_get_node_type(descriptors) != PLIST_ARRAY) return EINVAL;
        const std::uint32_t count = plist_array_get_size(descriptors);
        for (std::uint32_t i = 0; i < count && result == 0; ++i) {
            std::int32_t descriptor;
            if (!plistInt32(plist_array_get_item(descriptors, i), descriptor)) return EINVAL;
            result = BASWriteDescriptor(fd, descriptor);
        }
    }
    return result;
}

int BASHelperToolMain(const HelperCommandEntry* commands, const HelperCommandProc* commandProcs,
                      const HelperServiceSettings& settings) {
    checkCommandTables(commands, commandProcs);
    ZV_HELPER_REQUIRE(settings.log != nullptr && settings.authorizer != nullptr && settings.verifier != nullptr);
    HelperLog& log = *settings.log;
    log.write(kLogInfo, "Starting up");

    auto fail = [&log](const std::string& message) {
        log.write(kLogError, message);
        log.write(kLogInfo, "Shutting down");
        return 1;
    };

    if (const char* wait = std::getenv("BASWaitForDebugger"); wait != nullptr && std::atoi(wait) != 0) {
        log.write(kLogDebug, "Waiting for debugger");
        ::pause();
    }

    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) return fail(withErrno("Could not ignore SIGPIPE", errno));
    // The request watchdog relies on the alarm's default action, whatever the parent left us.
    std::signal(SIGALRM, SIG_DFL);

    UniqueFd bound;
    int listenFd = settings.listenFd;
    if (listenFd < 0) {
        const char* failedStep = nullptr;
        const int err = bindListeningSocket(settings.socketPath, bound, failedStep);
        if (err != 0) return fail(withErrno(failedStep, err));
        listenFd = bound.get();
    }
    struct UnlinkBound {
        const std::string* path;
        ~UnlinkBound() {
            if (path != nullptr) ::unlink(path->c_str());
        }
    } unlinkBound{bound.valid() ? &settings.socketPath : nullptr};

    if (const int err = SetNonBlocking(listenFd, true); err != 0)
        return fail(withErrno("Could not check/set socket flags", err));

    for (;;) {
        pollfd waitFor{listenFd, POLLIN, 0};
        const int ready = ::poll(&waitFor, 1, static_cast<int>(settings.idleTimeout.count()));
        if (ready < 0) return fail(withErrno("Unexpected error while listening for connections", errno));
        if (ready == 0) break;
        if ((waitFor.revents & POLLNVAL) != 0)
            return fail(withErrno("Unexpected error while listening for connections", EBADF));

        setAlarm(settings.requestTimeout);
        sockaddr_storage peerAddress{};
        static_assert(sizeof peerAddress >= 128, "room for a 128-byte peer address");
        socklen_t peerAddressLength = sizeof peerAddress;
        UniqueFd connection(
            ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peerAddress), &peerAddressLength, SOCK_CLOEXEC));
        if (!connection.valid()) {
            const int err = errno;
            if (err == EAGAIN || err == EWOULDBLOCK || err == ECONNABORTED) {
                log.write(kLogInfo, withErrno("Connection disappeared before we could accept it", err));
                setAlarm(std::chrono::milliseconds(0));
                continue;
            }
            return fail(withErrno("Unexpected error while accepting a connection", err));
        }
        log.write(kLogDebug, "Request started");

        int result;
        PeerIdentity peer;
        // Confirmed after the check: what was hashed must still be what connected and what speaks.
        if (readPeerIdentity(connection.get(), peer) != 0 ||
            !settings.verifier->satisfies(peer.executable.get(), CodeRequirement::AuthorizedClient) ||
            confirmPeerIdentity(connection.get(), peer) != 0) {
            result = EPERM;  // not the authorised client: no answer at all
        } else if (const int err = SetNonBlocking(connection.get(), false); err != 0) {
            result = MapErrnoToStatus(err);
        } else {
            result = HandleConnection(log, commands, commandProcs, *settings.authorizer, connection.get(), peer.uid,
                                      peer.gid);
        }
        ZV_HELPER_REQUIRE(connection.reset() == 0);
        if (result == 0)
            log.write(kLogDebug, "Request finished");
        else
            log.write(kLogError, withErrno("Request failed", result));
        setAlarm(std::chrono::milliseconds(0));
    }
    log.write(kLogInfo, "Shutting down");
    return 0;
}

}  // namespace Zarvex::Helper
