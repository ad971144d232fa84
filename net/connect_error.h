// How a broker connection's attempt failed, as each system tells it.
#pragma once

#include <cerrno>

namespace quorvel {

// Whether the error (an errno value, or on Windows the socket layer's own code, which the client
// library passes on as errno) says the broker's computer refused the connection.
bool connectionRefused(int error);
#ifdef _WIN32
// Whether a connection attempt that failed at once with this error was answered with a reset,
// which is how TCP refuses a port nobody listens on (Wine reports it so).
bool connectAnsweredWithReset(int error);
// The error the socket's pending connection ended with, 0 while it goes on or once it succeeded.
// On Windows a failed connection without waiting shows only here (the client library waits for
// it to become writable, which a refused one never does).
int pendingConnectError(int socket);
#else
inline bool connectionRefused(int error) { return error == ECONNREFUSED; }
inline bool connectAnsweredWithReset(int) { return false; }  // ECONNREFUSED says it here
#endif

}  // namespace quorvel
