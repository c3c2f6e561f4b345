#include "platform/local_peer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qx::platform {

Peer PeerOf(int fd, std::string& why) {
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials) {
        why = std::string("the peer is not known: ") + std::strerror(errno);
        return Peer::Unknown;
    }
    if (credentials.uid == ::geteuid()) return Peer::OwnUser;
    why = "the peer is user " + std::to_string(credentials.uid);
    return Peer::OtherUser;
}

void CloseSocket(int fd) {
    ::close(fd);
}

}  // namespace qx::platform
