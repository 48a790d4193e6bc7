// One connection through HandleConnection, with the test as the peer on a socket pair: the
// authorization form, frame edges, what gets no answer, command lookup, rights, the answer's
// status entry and descriptors sent after the answer.

#include "support/HelperTestSupport.h"

#include <fcntl.h>

#include <cstring>

using namespace zvtest;

namespace {

// Sends a frame header announcing length bytes, then body (whatever of it the helper takes).
void sendFrame(int fd, std::uint32_t length, const std::string& body) {
    const unsigned char header[4] = {static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
                                     static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
    ASSERT_EQ(BASWrite(fd, header, 4), 0);
    std::size_t sent = 0;
    while (sent < body.size()) {
        const ssize_t n = ::send(fd, body.data() + sent, body.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the helper stopped reading: that is what some cases test
        sent += static_cast<std::size_t>(n);
    }
}

void sendForm(int fd) {
    const AuthorizationExternalForm form = ClientAuthorization().externalForm();
    ASSERT_EQ(BASWrite(fd, form.bytes.data(), form.bytes.size()), 0);
}

// An XML request for GetVersion padded to exactly size bytes.
std::string getVersionBodyOfSize(std::size_t size) {
    const std::string head = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n<key>") +
                             kBASCommandKey + "</key>\n<string>GetVersion</string>\n<key>pad</key>\n<string>";
    const std::string tail = "</string>\n</dict>\n</plist>\n";
    return head + std::string(size - head.size() - tail.size(), 'p') + tail;
}

std::string bodyOf(plist_t node, bool binary) {
    char* bytes = nullptr;
    std::uint32_t length = 0;
    if (binary)
        plist_to_bin(node, &bytes, &length);
    else
        plist_to_xml(node, &bytes, &length);
    std::string text(bytes, length);
    std::free(bytes);
    return text;
}

struct Served {
    int result = -1;
    int answer = -1;  // 0 when an answer came, else why reading it failed
    Plist response;
};

Served serveRaw(HelperFakes& fakes, const std::function<void(int fd)>& send) {
    const HelperCommandTables tables(fakes.context);
    Served served;
    served.result = serveOne(tables.commands(), tables.procs(), fakes.authorizer, fakes.log, 0, 0, [&](int fd) {
        send(fd);
        served.answer = BASReadDictionary(fd, served.response);
    });
    return served;
}

TEST(HelperConnection, FrameLengthEdges) {
    struct Case {
        const char* what;
        std::uint32_t length;
        bool answered;
        int result;
    };
    const Case cases[] = {
        {"empty frame", 0, false, EINVAL},
        {"exactly 1 MiB", kBASMaxFrameBytes, true, 0},
        {"1 MiB and one byte", kBASMaxFrameBytes + 1, false, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HelperFakes fakes;
        const std::string body = c.length == 0 ? "" : getVersionBodyOfSize(c.length);
        const Served served = serveRaw(fakes, [&](int fd) {
            sendForm(fd);
            sendFrame(fd, c.length, body);
        });
        EXPECT_EQ(served.result, c.result);
        if (c.answered) {
            ASSERT_EQ(served.answer, 0);
            EXPECT_EQ(statusOf(served.response), 0);
            EXPECT_NE(plist_dict_get_item(served.response.get(), kVersionKey), nullptr);
        } else {
            EXPECT_EQ(served.answer, EPIPE) << "no answer";
        }
    }
}

TEST(HelperConnection, BodiesThatGetNoAnswer) {
    Plist request = requestFor("GetVersion");
    Plist array(plist_new_array());
    plist_array_append_item(array.get(), plist_new_string("GetVersion"));
    struct Case {
        const char* what;
        std::string body;
        int result;
    };
    const Case cases[] = {
        {"binary property list", bodyOf(request.get(), true), kStatusCoercion},
        {"array at the top", bodyOf(array.get(), false), EINVAL},
        {"not a property list", "GetVersion please", kStatusCoercion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HelperFakes fakes;
        const Served served = serveRaw(fakes, [&](int fd) {
            sendForm(fd);
            sendFrame(fd, static_cast<std::uint32_t>(c.body.size()), c.body);
        });
        EXPECT_EQ(served.result, c.result);
        EXPECT_EQ(served.answer, EPIPE) << "no answer";
    }
}

TEST(HelperConnection, AuthorizationFormProblemsGetNoAnswer) {
    {
        SCOPED_TRACE("the client closes before sending all 32 bytes");
        HelperFakes fakes;
        const Served served = serveRaw(fakes, [](int fd) {
            ASSERT_EQ(BASWrite(fd, "0123456789", 10), 0);
            ::shutdown(fd, SHUT_WR);
        });
        EXPECT_EQ(served.result, EPIPE);
        EXPECT_EQ(served.answer, EPIPE);
    }
    {
        SCOPED_TRACE("the form cannot be rebuilt");
        HelperFakes fakes;
        fakes.authorizer.rebuildStatus = -3201;
        Plist request = requestFor("GetVersion");
        const Served served = serveRaw(fakes, [&](int fd) {
            sendForm(fd);
            BASWriteDictionary(request.get(), fd);
        });
        EXPECT_EQ(served.result, 2) << "the status passes through MapStatusToErrno";
        EXPECT_EQ(served.answer, EPIPE);
    }
    {
        SCOPED_TRACE("the 32 bytes arrive as sent");
        HelperFakes fakes;
        Plist request = requestFor("GetVersion");
        EXPECT_EQ(runCommand(fakes, request.get()), 0);
        EXPECT_EQ(fakes.authorizer.lastForm.bytes, ClientAuthorization().externalForm().bytes);
    }
}

TEST(HelperConnection, CommandLookup) {
    const std::string clef = "\xF0\x9D\x84\x9E";  // one character, two UTF-16 units
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Case {
        const char* what;
        std::function<void(plist_t)> fill;
        std::int32_t status;
    };
    const Case cases[] = {
        {"no command key", [](plist_t) {}, kStatusParamErr},
        {"a number under the key", [](plist_t r) { setInt(r, kBASCommandKey, 7); }, kStatusParamErr},
        {"1024 characters are looked up", [&](plist_t r) { setString(r, kBASCommandKey, std::string(1024, 'a')); },
         100002},
        {"1025 characters", [&](plist_t r) { setString(r, kBASCommandKey, std::string(1025, 'a')); }, kStatusParamErr},
        {"512 characters of two units", [&](plist_t r) { setString(r, kBASCommandKey, repeat(clef, 512)); }, 100002},
        {"513 characters of two units", [&](plist_t r) { setString(r, kBASCommandKey, repeat(clef, 513)); },
         kStatusParamErr},
        {"names are case-sensitive", [](plist_t r) { setString(r, kBASCommandKey, "getversion"); }, 100002},
        {"unknown command", [](plist_t r) { setString(r, kBASCommandKey, "FormatDisk"); }, 100002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HelperFakes fakes;
        Plist request(plist_new_dict());
        c.fill(request.get());
        Plist response;
        EXPECT_EQ(runCommand(fakes, request.get(), 0, 0, &response), c.status);
        EXPECT_EQ(plist_dict_get_size(response.get()), 1u) << "nothing but the status: no handler ran";
        EXPECT_TRUE(fakes.authorizer.asked.empty());
    }
}

TEST(HelperConnection, RefusedRightIsAnsweredAndTheHandlerDoesNotRun) {
    HelperFakes fakes;
    fakes.authorizer.granted.clear();
    Plist load = requestFor("LoadKext");
    setString(load.get(), kPathKey, "/nonexistent/zvfs.kext");
    EXPECT_EQ(runCommand(fakes, load.get()), kStatusAuthDenied);
    EXPECT_EQ(fakes.authorizer.asked, std::vector<std::string>{helperRightName(".Mounter.LoadKext")});
    EXPECT_TRUE(fakes.loader.loads.empty());
    EXPECT_TRUE(fakes.verifier.checks.empty());
    EXPECT_FALSE(fakes.log.contains("Loading kernel extension: /nonexistent/zvfs.kext"));

    Plist version = requestFor("GetVersion");
    Plist response;
    EXPECT_EQ(runCommand(fakes, version.get(), 0, 0, &response), 0) << "GetVersion needs no right";
    EXPECT_EQ(fakes.authorizer.asked.size(), 1u);
}

TEST(HelperConnection, EveryCommandAsksForItsOwnRight) {
    const std::pair<const char*, const char*> rows[] = {
        {"LoadKext", ".Mounter.LoadKext"},
        {"UnloadKext", ".Mounter.UnloadKext"},
        {"SetSysctls", ".Mounter.SetSysctls"},
        {"CreateMountPath", ".Mounter.CreateMountPoint"},
    };
    for (const auto& [command, suffix] : rows) {
        SCOPED_TRACE(command);
        HelperFakes fakes;
        fakes.authorizer.granted.clear();
        Plist request = requestFor(command);
        EXPECT_EQ(runCommand(fakes, request.get()), kStatusAuthDenied);
        EXPECT_EQ(fakes.authorizer.asked, std::vector<std::string>{helperRightName(suffix)});
        EXPECT_TRUE(fakes.loader.unloads.empty());
        EXPECT_TRUE(fakes.sysctls.writes.empty());
    }
}

TEST(HelperConnection, WithoutAnAuthorizationDaemonRightsGoToARootPeerOnly) {
    struct Case {
        const char* what;
        uid_t peer;
        const char* command;
        std::int32_t status;
    };
    const Case cases[] = {
        {"root unloads", 0, "UnloadKext", 0},
        {"a user may not unload", 1000, "UnloadKext", kStatusAuthDenied},
        {"a user may ask for the version", 1000, "GetVersion", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HelperFakes fakes;
        RootPeerAuthorizer authorizer;
        const HelperCommandTables tables(fakes.context);
        Plist request = requestFor(c.command);
        Plist response;
        serveOne(tables.commands(), tables.procs(), authorizer, fakes.log, c.peer, c.peer,
                 [&](int fd) { EXPECT_EQ(exchange(fd, request.get(), response), 0); });
        EXPECT_EQ(statusOf(response), c.status);
        EXPECT_EQ(fakes.loader.unloads.size(), c.status == 0 && c.peer == 0 ? 1u : 0u);
    }
}

// A table of test commands: one that sets the status entry itself, one that lends descriptors.
struct TestCommands {
    int pipeRead = -1, pipeWrite = -1;
    plist_t descriptorList = nullptr;  // what "Lend" puts under the descriptors key (owned by the response)

    static std::int32_t ownStatus(Authorization&, void*, plist_t, plist_t response, HelperLog&, uid_t, gid_t) {
        setInt(response, kBASErrorKey, 42);
        return 7;
    }
    static std::int32_t lend(Authorization&, void* context, plist_t, plist_t response, HelperLog&, uid_t, gid_t) {
        auto* self = static_cast<TestCommands*>(context);
        plist_dict_set_item(response, kBASDescriptorArrayKey, self->descriptorList);
        return 0;
    }
    HelperCommandEntry commands[3] = {
        {"OwnStatus", nullptr, nullptr, nullptr, this},
        {"Lend", nullptr, nullptr, nullptr, this},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    HelperCommandProc procs[3] = {ownStatus, lend, nullptr};
};

TEST(HelperConnection, StatusEntryOfTheHandlerIsKept) {
    TestCommands table;
    FakeAuthorizer authorizer;
    CapturingLog log;
    Plist request = requestFor("OwnStatus");
    Plist response;
    int exchanged = -1;
    serveOne(table.commands, table.procs, authorizer, log, 0, 0,
             [&](int fd) { exchanged = exchange(fd, request.get(), response); });
    ASSERT_EQ(exchanged, 0);
    EXPECT_EQ(statusOf(response), 42);
    EXPECT_TRUE(log.contains("Command callback failed: 7"));
}

TEST(HelperConnection, LentDescriptorsFollowTheAnswerAndAreClosedAfterwards) {
    TestCommands table;
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    UniqueFd readEnd(pipeFds[0]);
    const int lentWriteEnd = pipeFds[1];
    table.descriptorList = plist_new_array();
    plist_array_append_item(table.descriptorList, plist_new_uint(static_cast<std::uint64_t>(lentWriteEnd)));
    FakeAuthorizer authorizer;
    CapturingLog log;
    Plist request = requestFor("Lend");
    Plist response;
    int exchanged = -1, received = -1, got = -1;
    const int result = serveOne(table.commands, table.procs, authorizer, log, 0, 0, [&](int fd) {
        exchanged = exchange(fd, request.get(), response);
        got = BASReadDescriptor(fd, received);
    });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(exchanged, 0);
    ASSERT_EQ(got, 0);
    UniqueFd receivedEnd(received);
    EXPECT_EQ(::fcntl(lentWriteEnd, F_GETFD), -1) << "the helper closes what it lent";
    ASSERT_EQ(::write(received, "x", 1), 1);
    receivedEnd.reset();
    char byte = 0;
    EXPECT_EQ(::read(readEnd.get(), &byte, 1), 1);
    EXPECT_EQ(byte, 'x');

    SCOPED_TRACE("a list that is not an array breaks the exchange after the answer");
    table.descriptorList = plist_new_string("3");
    Plist second;
    const int badList = serveOne(table.commands, table.procs, authorizer, log, 0, 0,
                                 [&](int fd) { exchanged = exchange(fd, request.get(), second); });
    EXPECT_EQ(exchanged, 0);
    EXPECT_EQ(badList, EINVAL);
}

TEST(HelperConnectionDeathTest, MismatchedTablesEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HelperCommandEntry commands[] = {{"GetVersion", nullptr, nullptr, nullptr, nullptr},
                                     {"LoadKext", nullptr, nullptr, nullptr, nullptr},
                                     {nullptr, nullptr, nullptr, nullptr, nullptr}};
    HelperCommandProc procs[] = {GetVersionHandler, nullptr};
    EXPECT_DEATH(checkCommandTables(commands, procs),
                 "CommandArraySizeMatchesCommandProcArraySize\\(commands, commandProcs\\)");
}

}  // namespace
