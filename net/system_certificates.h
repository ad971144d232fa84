// The system's trusted certificate authorities for the broker's TLS, where OpenSSL has no default
// folder of its own to find them in (Windows).
#pragma once

#include <string>

namespace quorvel {

// A new OpenSSL client context (SSL_CTX*, owned by the caller) for a broker at `host` (a name or
// an IP address): TLS 1.2 or later, the peer's certificate checked against the certificates of
// the system's "ROOT" store and against `host`. nullptr if none could be made or the store held
// no certificate.
void* systemTrustContext(const std::string& host);

}  // namespace quorvel
