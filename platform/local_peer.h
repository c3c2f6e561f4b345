// Who is at the other end of a local (Unix domain) socket. The kernel records it when the
// connection is made and neither side can change it: the side that connected learns who called
// listen() on the socket it reached, the listener learns who called connect(). A file's
// permissions keep others from a socket only while it lies in a private folder; an abstract
// socket name anybody may take or reach, so both ends ask this before they trust the other.
#pragma once

#include <string>

namespace qx::platform {

enum class Peer {
    OwnUser,    // the effective user of this process
    OtherUser,  // anybody else, root included
    Unknown,    // not a connected local socket, or the system would not say
};

// The peer of the connected socket `fd`; for OtherUser and Unknown, `why` says who or why.
Peer PeerOf(int fd, std::string& why);

// Closes a socket this process was handed and will not use.
void CloseSocket(int fd);

}  // namespace qx::platform
