#include "helper/HelperProtocol.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace Zarvex::Helper {
namespace {

// One data byte with room for one SCM_RIGHTS record that carries one descriptor.
struct DescriptorMessage {
    char data;
    iovec iov{};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};

    explicit DescriptorMessage(char byte) : data(byte) {
        iov.iov_base = &data;
        iov.iov_len = 1;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;
};

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int UniqueFd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

int UniqueFd::reset(int fd) {
    int err = 0;
    if (fd_ >= 0 && ::close(fd_) != 0) err = errno;
    fd_ = fd;
    return err;
}

int BASRead(int fd, void* buffer, std::size_t size) {
    if (size > kBASMaxFrameBytes) return EINVAL;
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0) {
            return EPIPE;
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

int BASWrite(int fd, const void* buffer, std::size_t size) {
    if (size > kBASMaxFrameBytes) return EINVAL;
    const auto* in = static_cast<const char*>(buffer);
    std::size_t done = 0;
    bool socket = true;
    while (done < size) {
        ssize_t n = socket ? ::send(fd, in + done, size - done, MSG_NOSIGNAL) : ::write(fd, in + done, size - done);
        if (n < 0 && socket && errno == ENOTSOCK) {
            socket = false;  // a pipe or file: the service ignores SIGPIPE for those
            continue;
        }
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

int BASReadDictionary(int fd, Plist& dictionaryOut) {
    dictionaryOut.reset();
    unsigned char lengthBytes[4];
    int err = BASRead(fd, lengthBytes, sizeof lengthBytes);
    if (err != 0) return err;
    const std::uint32_t length = (std::uint32_t(lengthBytes[0]) << 24) | (std::uint32_t(lengthBytes[1]) << 16) |
                                 (std::uint32_t(lengthBytes[2]) << 8) | std::uint32_t(lengthBytes[3]);
    if (length == 0 || length > kBASMaxFrameBytes) return EINVAL;
    std::vector<char> body;
    try {
        body.resize(length);
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    err = BASRead(fd, body.data(), length);
    if (err != 0) return err;
    if (length > 5 && std::memcmp(body.data(), "bplist", 6) == 0) return kStatusCoercion;
    plist_t parsed = nullptr;
    plist_from_xml(body.data(), length, &parsed);
    Plist dictionary(parsed);
    if (!dictionary) return kStatusCoercion;
    if (plist_get_node_type(dictionary.get()) != PLIST_DICT) return EINVAL;
    dictionaryOut = std::move(dictionary);
    return 0;
}

int BASWriteDictionary(plist_t dictionary, int fd) {
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(dictionary, &xml, &length);
    std::unique_ptr<char, void (*)(char*)> owned(xml, plist_to_xml_free);
    if (xml == nullptr || length == 0) return kStatusCoercion;
    if (length > kBASMaxFrameBytes) return EINVAL;
    const unsigned char lengthBytes[4] = {static_cast<unsigned char>(length >> 24),
                                          static_cast<unsigned char>(length >> 16),
                                          static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
    int err = BASWrite(fd, lengthBytes, sizeof lengthBytes);
    if (err == 0) err = BASWrite(fd, xml, length);
    return err;
}

int BASWriteDescriptor(int fd, int descriptor) {
    DescriptorMessage message('D');
    cmsghdr* record = CMSG_FIRSTHDR(&message.msg);
    record->cmsg_level = SOL_SOCKET;
    record->cmsg_type = SCM_RIGHTS;
    record->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(record), &descriptor, sizeof(int));
    ssize_t sent;
    do {
        sent = ::sendmsg(fd, &message.msg, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return errno;
    if (sent != 1) return EIO;
    char ack = 0;
    const int err = BASRead(fd, &ack, 1);
    if (err != 0) return err;
    return ack == 'A' ? 0 : EINVAL;
}

int BASReadDescriptor(int fd, int& descriptorOut) {
    descriptorOut = -1;
    DescriptorMessage message(0);
    msghdr& msg = message.msg;
    const char& data = message.data;
    ssize_t received;
    do {
        received = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
    } while (received < 0 && errno == EINTR);
    if (received < 0) return errno;
    if (received == 0) return EPIPE;
    // Whatever descriptors came along are ours to close unless the message is exactly right.
    int descriptor = -1;
    int records = 0;
    // The kernel echoes MSG_CMSG_CLOEXEC in msg_flags; any other flag (a truncation) is refused.
    bool wellFormed = received == 1 && data == 'D' && (msg.msg_flags & ~MSG_CMSG_CLOEXEC) == 0;
    for (cmsghdr* record = CMSG_FIRSTHDR(&msg); record != nullptr; record = CMSG_NXTHDR(&msg, record)) {
        ++records;
        if (record->cmsg_level == SOL_SOCKET && record->cmsg_type == SCM_RIGHTS) {
            const std::size_t count = (record->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fdIn;
                std::memcpy(&fdIn, CMSG_DATA(record) + i * sizeof(int), sizeof(int));
                if (descriptor < 0 && record->cmsg_len == CMSG_LEN(sizeof(int)))
                    descriptor = fdIn;
                else if (fdIn >= 0)
                    ::close(fdIn);
            }
            if (record->cmsg_len != CMSG_LEN(sizeof(int))) wellFormed = false;
        } else {
            wellFormed = false;
        }
    }
    if (!wellFormed || records != 1 || descriptor < 0) {
        if (descriptor >= 0) ::close(descriptor);
        return EINVAL;
    }
    const char ack = 'A';
    const int err = BASWrite(fd, &ack, 1);
    if (err != 0) {
        ::close(descriptor);
        return err;
    }
    descriptorOut = descriptor;
    return 0;
}

void BASCloseDescriptorArray(plist_t descriptorArray) {
    if (descriptorArray == nullptr || plist_get_node_type(descriptorArray) != PLIST_ARRAY) return;
    const std::uint32_t count = plist_array_get_size(descriptorArray);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::int32_t fd;
        if (plistInt32(plist_array_get_item(descriptorArray, i), fd) && fd >= 0) ::close(fd);
    }
}

int SetNonBlocking(int fd, bool on) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return errno;
    const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (wanted != flags && ::fcntl(fd, F_SETFL, wanted) < 0) return errno;
    return 0;
}

std::int32_t MapErrnoToStatus(std::int32_t errnoValue) {
    if (errnoValue >= 1 && errnoValue <= 106) return 100000 + errnoValue;
    return errnoValue;
}

std::int32_t MapStatusToErrno(std::int32_t status) {
    struct Row {
        std::int32_t status;
        std::int32_t errnoValue;
    };
    // Socket-layer statuses whose errno is not the plain offset from -3199.
    static const Row kRows[] = {
        {-108, 12},  {-3278, 91}, {-3277, 3},  {-3276, 36}, {-3275, 96},  {-3274, 99}, {-3273, 89},
        {-3272, 94}, {-3271, 98}, {-3270, 101}, {-3269, 100}, {-3244, 45}, {-3234, 11}, {-3210, 35},
    };
    for (const Row& row : kRows)
        if (row.status == status) return row.errnoValue;
    if (status >= -3278 && status <= -3200) return -3199 - status;
    if (status >= 100000 && status <= 100106) return status - 100000;
    return status;
}

int readChunks(int fd, const std::function<int(const char* bytes, std::size_t size)>& consume) {
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (const int err = consume(buffer, static_cast<std::size_t>(n)); err != 0) return err;
        offset += n;
    }
}

bool plistInt32(plist_t node, std::int32_t& out) {
    if (node == nullptr) return false;
    const plist_type type = plist_get_node_type(node);
    if (type == PLIST_UINT) {
        // The library keeps integers as 64 bits; negative ones come back two's-complement.
        std::uint64_t raw = 0;
        plist_get_uint_val(node, &raw);
        const auto value = static_cast<std::int64_t>(raw);
        if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
            return false;
        out = static_cast<std::int32_t>(value);
        return true;
    }
    if (type == PLIST_REAL) {
        double value = 0;
        plist_get_real_val(node, &value);
        if (!std::isfinite(value) || std::trunc(value) != value || value < std::numeric_limits<std::int32_t>::min() ||
            value > std::numeric_limits<std::int32_t>::max())
            return false;
        out = static_cast<std::int32_t>(value);
        return true;
    }
    return false;
}

bool plistString(plist_t node, std::string& out) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return false;
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (text == nullptr) return false;
    out.assign(text, static_cast<std::size_t>(length));
    return true;
}

}  // namespace Zarvex::Helper
