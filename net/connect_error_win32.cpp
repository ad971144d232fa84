/*
 * Reads Winsock's codes for a failed connection and asks a pending socket, without waiting,
 * whether its attempt has already ended in failure.
 */
#include <winsock2.h>

#include "net/connect_error.h"

namespace quorvel {

bool connectionRefused(int error) { return error == WSAECONNREFUSED || error == ECONNREFUSED; }

bool connectAnsweredWithReset(int error) { return error == WSAECONNRESET; }

int pendingConnectError(int socket) {
    if (socket < 0) return 0;
    // A failed connection shows in the exception set.
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(static_cast<SOCKET>(socket), &failed);
    timeval now{0, 0};
    if (select(0, nullptr, nullptr, &failed, &now) != 1) return 0;
    int error = 0;
    int size = sizeof error;
    if (getsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_ERROR,
                   reinterpret_cast<char*>(&error), &size) != 0) {
        return WSAGetLastError();
    }
    // The exception set alone proves a failure, so a missing code must not come back as 0, which
    // means still pending or connected.
    return error != 0 ? error : WSAECONNREFUSED;
}

}  // namespace quorvel
