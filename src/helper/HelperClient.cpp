#include "helper/HelperClient.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace Zarvex::Helper {
namespace {

std::int32_t mapCancel(std::int32_t status) {
    return status == MapErrnoToStatus(ECANCELED) || status == kStatusAuthCanceled ? kStatusUserCanceled : status;
}

// Receives the descriptors the answer lists and puts them in place of the helper's numbers.
int receiveDescriptors(int fd, plist_t response) {
    plist_t listed = plist_dict_get_item(response, kBASDescriptorArrayKey);
    if (listed == nullptr) return 0;
    if (plist_get_node_type(listed) != PLIST_ARRAY) return EINVAL;
    std::vector<UniqueFd> received;
    const std::uint32_t count = plist_array_get_size(listed);
    for (std::uint32_t i = 0; i < count; ++i) {
        int descriptor = -1;
        if (const int err = BASReadDescriptor(fd, descriptor); err != 0) return err;  // received ones close
        received.emplace_back(descriptor);
    }
    plist_t replacement = plist_new_array();
    for (UniqueFd& descriptor : received)
        plist_array_append_item(replacement, plist_new_uint(static_cast<std::uint64_t>(descriptor.release())));
    plist_dict_set_item(response, kBASDescriptorArrayKey, replacement);
    return 0;
}

}  // namespace

std::string helperSocketPath(const std::string& label) { return "/run/" + label + ".socket"; }

std::int32_t BASExecuteRequestInHelperTool(Authorization& auth, const HelperCommandEntry* commands,
                                           const std::string& socketPath, plist_t request, Plist& responseOut) {
    responseOut.reset();
    std::string name;
    if (request == nullptr || !plistString(plist_dict_get_item(request, kBASCommandKey), name)) return kStatusParamErr;

    std::size_t index = 0;
    if (FindCommand(request, commands, index) == 0 && commands[index].rightName != nullptr) {
        const std::int32_t status = auth.copyRight(commands[index].rightName);
        if (status != 0) return mapCancel(status);
    }

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) return kStatusParamErr;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) return MapErrnoToStatus(errno);
    if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return MapErrnoToStatus(errno);

    const AuthorizationExternalForm form = auth.externalForm();
    int err = BASWrite(socket.get(), form.bytes.data(), form.bytes.size());
    if (err == 0) err = BASWriteDictionary(request, socket.get());
    Plist response;
    if (err == 0) err = BASReadDictionary(socket.get(), response);
    if (err == 0) err = receiveDescriptors(socket.get(), response.get());
    if (err != 0) return mapCancel(MapErrnoToStatus(err));
    responseOut = std::move(response);
    return 0;
}

std::int32_t BASGetErrorFromResponse(plist_t response) {
    std::int32_t status;
    if (response == nullptr || !plistInt32(plist_dict_get_item(response, kBASErrorKey), status)) return kStatusCoercion;
    return mapCancel(status);
}

}  // namespace Zarvex::Helper
