// The helper's wire protocol below the connection: status and errno tables, property-list frames,
// descriptor passing and the number conversion the commands rely on.

#include "support/HelperTestSupport.h"

#include <fcntl.h>

#include <cstring>
#include <limits>

using namespace zvtest;

namespace {

struct SocketPair {
    UniqueFd a, b;
    SocketPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        a.reset(fds[0]);
        b.reset(fds[1]);
        setSocketDeadline(a.get());
        setSocketDeadline(b.get());
    }
};

std::string xmlOf(plist_t node) {
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    std::string text(xml, length);
    plist_to_xml_free(xml);
    return text;
}

TEST(HelperStatus, ErrnoToStatus) {
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {0, 0}, {1, 100001}, {22, 100022}, {106, 100106}, {107, 107}, {-1, -1}, {-60005, -60005},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(MapErrnoToStatus(in), out) << in;
}

TEST(HelperStatus, StatusToErrno) {
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {0, 0},       {-108, 12},   {-3278, 91},  {-3277, 3},   {-3276, 36},  {-3275, 96},
        {-3274, 99},  {-3273, 89},  {-3272, 94},  {-3271, 98},  {-3270, 101}, {-3269, 100},
        {-3244, 45},  {-3234, 11},  {-3210, 35},  {-3200, 1},   {-3201, 2},   {-3250, 51},
        {-3199, -3199}, {-3279, -3279}, {100000, 0}, {100106, 106}, {100107, 100107}, {-60005, -60005},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(MapStatusToErrno(in), out) << in;
}

TEST(HelperPlist, DictionaryRoundTripsThroughAFrame) {
    Plist sent(plist_new_dict());
    setString(sent.get(), "text", "Gr\xC3\xBC\xC3\x9F" "e <&>");
    setInt(sent.get(), "negative", -60005);
    setInt(sent.get(), "large", 4294967296LL);
    plist_dict_set_item(sent.get(), "real", plist_new_real(2.1));
    const char bytes[] = {'a', '\0', 'b', '\xff'};
    plist_dict_set_item(sent.get(), "data", plist_new_data(bytes, sizeof bytes));
    plist_dict_set_item(sent.get(), "flag", plist_new_bool(1));
    plist_t list = plist_new_array();
    plist_array_append_item(list, plist_new_string("one"));
    plist_array_append_item(list, plist_new_dict());
    plist_dict_set_item(sent.get(), "list", list);

    SocketPair pair;
    ASSERT_EQ(BASWriteDictionary(sent.get(), pair.a.get()), 0);
    Plist received;
    ASSERT_EQ(BASReadDictionary(pair.b.get(), received), 0);
    EXPECT_EQ(xmlOf(received.get()), xmlOf(sent.get()));

    std::string text;
    ASSERT_TRUE(plistString(plist_dict_get_item(received.get(), "text"), text));
    EXPECT_EQ(text, "Gr\xC3\xBC\xC3\x9F" "e <&>");
    std::int32_t negative;
    ASSERT_TRUE(plistInt32(plist_dict_get_item(received.get(), "negative"), negative));
    EXPECT_EQ(negative, -60005);
    std::uint64_t length = 0;
    const char* data = plist_get_data_ptr(plist_dict_get_item(received.get(), "data"), &length);
    EXPECT_EQ(std::string(data, length), std::string(bytes, sizeof bytes));
}

TEST(HelperPlist, FrameFailures) {
    {
        SCOPED_TRACE("a body cut short is EPIPE, not a dictionary");
        SocketPair pair;
        const unsigned char header[4] = {0, 0, 0, 100};
        ASSERT_EQ(BASWrite(pair.a.get(), header, 4), 0);
        ASSERT_EQ(BASWrite(pair.a.get(), "<plist>", 7), 0);
        pair.a.reset();
        Plist out(plist_new_dict());
        EXPECT_EQ(BASReadDictionary(pair.b.get(), out), EPIPE);
        EXPECT_FALSE(out);
    }
    {
        SCOPED_TRACE("text that is not a property list");
        SocketPair pair;
        const unsigned char header[4] = {0, 0, 0, 5};
        ASSERT_EQ(BASWrite(pair.a.get(), header, 4), 0);
        ASSERT_EQ(BASWrite(pair.a.get(), "hello", 5), 0);
        Plist out;
        EXPECT_EQ(BASReadDictionary(pair.b.get(), out), kStatusCoercion);
    }
    {
        SCOPED_TRACE("a dictionary whose XML is above 1 MiB is not written");
        Plist big(plist_new_dict());
        setString(big.get(), "pad", std::string(kBASMaxFrameBytes, 'x'));
        SocketPair pair;
        EXPECT_EQ(BASWriteDictionary(big.get(), pair.a.get()), EINVAL);
        ASSERT_EQ(SetNonBlocking(pair.b.get(), true), 0);
        char byte;
        EXPECT_EQ(::read(pair.b.get(), &byte, 1), -1) << "nothing may have been sent";
    }
}

TEST(HelperPlist, ReadAndWriteOfNothingReturnAtOnce) {
    SocketPair pair;
    EXPECT_EQ(BASRead(pair.a.get(), nullptr, 0), 0);
    EXPECT_EQ(BASWrite(pair.a.get(), nullptr, 0), 0);
    EXPECT_EQ(BASWrite(pair.a.get(), "x", kBASMaxFrameBytes + 1), EINVAL);
}

TEST(HelperPlist, WritingToAClosedPeerIsEpipeNotASignal) {
    SocketPair pair;
    pair.b.reset();
    EXPECT_EQ(BASWrite(pair.a.get(), "abc", 3), EPIPE);
}

TEST(HelperPlist, Int32FromNumbers) {
    struct Case {
        const char* what;
        plist_t node;
        bool ok;
        std::int32_t value;
    };
    const Case cases[] = {
        {"integer", plist_new_uint(501), true, 501},
        {"negative", plist_new_uint(static_cast<std::uint64_t>(-5LL)), true, -5},
        {"largest", plist_new_uint(2147483647), true, 2147483647},
        {"smallest", plist_new_uint(static_cast<std::uint64_t>(-2147483648LL)), true, -2147483647 - 1},
        {"one past the largest", plist_new_uint(2147483648ULL), false, 0},
        {"one below the smallest", plist_new_uint(static_cast<std::uint64_t>(-2147483649LL)), false, 0},
        {"whole real", plist_new_real(1000.0), true, 1000},
        {"fractional real", plist_new_real(1000.5), false, 0},
        {"string", plist_new_string("501"), false, 0},
        {"data", plist_new_data("1", 1), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plist owned(c.node);
        std::int32_t value = 0;
        EXPECT_EQ(plistInt32(owned.get(), value), c.ok);
        if (c.ok) { EXPECT_EQ(value, c.value); }
    }
    std::int32_t unused;
    EXPECT_FALSE(plistInt32(nullptr, unused));
}

// A raw message on the socket: one data byte and, when descriptor >= 0, one SCM_RIGHTS record.
void sendRaw(int fd, char byte, int descriptor) {
    iovec iov{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (descriptor >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* record = CMSG_FIRSTHDR(&msg);
        record->cmsg_level = SOL_SOCKET;
        record->cmsg_type = SCM_RIGHTS;
        record->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(record), &descriptor, sizeof(int));
    }
    ASSERT_EQ(::sendmsg(fd, &msg, 0), 1);
}

int openDescriptorCount() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

TEST(HelperDescriptors, PassedDescriptorWorksAtTheOtherEnd) {
    SocketPair pair;
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);

    int sendResult = -1;
    std::thread sender([&] { sendResult = BASWriteDescriptor(pair.a.get(), writeEnd.get()); });
    int received = -1;
    EXPECT_EQ(BASReadDescriptor(pair.b.get(), received), 0);
    sender.join();
    EXPECT_EQ(sendResult, 0);
    ASSERT_GE(received, 0);
    UniqueFd receivedEnd(received);
    EXPECT_NE(received, writeEnd.get());
    EXPECT_EQ(::fcntl(received, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    writeEnd.reset();
    ASSERT_EQ(::write(received, "ok", 2), 2);
    receivedEnd.reset();
    char text[3] = {};
    EXPECT_EQ(::read(readEnd.get(), text, sizeof text), 2);
    EXPECT_STREQ(text, "ok");
}

TEST(HelperDescriptors, MalformedMessagesAreRefusedWithoutLeaks) {
    const int before = openDescriptorCount();
    {
        SCOPED_TRACE("wrong data byte, with a descriptor");
        SocketPair pair;
        sendRaw(pair.a.get(), 'X', pair.a.get());
        int received = 7;
        EXPECT_EQ(BASReadDescriptor(pair.b.get(), received), EINVAL);
        EXPECT_EQ(received, -1);
    }
    {
        SCOPED_TRACE("no descriptor");
        SocketPair pair;
        sendRaw(pair.a.get(), 'D', -1);
        int received;
        EXPECT_EQ(BASReadDescriptor(pair.b.get(), received), EINVAL);
    }
    {
        SCOPED_TRACE("end of file");
        SocketPair pair;
        pair.a.reset();
        int received;
        EXPECT_EQ(BASReadDescriptor(pair.b.get(), received), EPIPE);
    }
    {
        SCOPED_TRACE("the sender sees an acknowledgement other than 'A'");
        SocketPair pair;
        std::thread peer([&] {
            char byte;
            char control[CMSG_SPACE(sizeof(int))];
            iovec iov{&byte, 1};
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            if (::recvmsg(pair.b.get(), &msg, MSG_CMSG_CLOEXEC) == 1) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(CMSG_FIRSTHDR(&msg)), sizeof fd);
                ::close(fd);
            }
            BASWrite(pair.b.get(), "N", 1);
        });
        EXPECT_EQ(BASWriteDescriptor(pair.a.get(), pair.a.get()), EINVAL);
        peer.join();
    }
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST(HelperDescriptors, CloseDescriptorArrayClosesListedOnes) {
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    Plist list(plist_new_array());
    plist_array_append_item(list.get(), plist_new_uint(static_cast<std::uint64_t>(pipeFds[0])));
    plist_array_append_item(list.get(), plist_new_uint(static_cast<std::uint64_t>(pipeFds[1])));
    BASCloseDescriptorArray(list.get());
    EXPECT_EQ(::fcntl(pipeFds[0], F_GETFD), -1);
    EXPECT_EQ(::fcntl(pipeFds[1], F_GETFD), -1);
    BASCloseDescriptorArray(nullptr);
}

TEST(HelperSocketFlags, SetNonBlockingSetsAndClears) {
    SocketPair pair;
    ASSERT_EQ(SetNonBlocking(pair.a.get(), true), 0);
    EXPECT_NE(::fcntl(pair.a.get(), F_GETFL) & O_NONBLOCK, 0);
    ASSERT_EQ(SetNonBlocking(pair.a.get(), true), 0);
    ASSERT_EQ(SetNonBlocking(pair.a.get(), false), 0);
    EXPECT_EQ(::fcntl(pair.a.get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(SetNonBlocking(-1, true), EBADF);
}

}  // namespace
