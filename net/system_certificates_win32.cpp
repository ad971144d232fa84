// Windows keeps its trusted authorities in its certificate stores, not in files: each
// certificate of the current user's "ROOT" store (which includes the machine's) is added to the
// context's trust store.
#include <windows.h>
#include <wincrypt.h>

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "net/system_certificates.h"

namespace quorvel {

void* systemTrustContext(const std::string& host) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) return nullptr;
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    // The certificate must name the broker: as an IP address when the host is one, else by name.
    X509_VERIFY_PARAM* check = SSL_CTX_get0_param(context);
    X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_ip_asc(check, host.c_str()) != 1 &&
        X509_VERIFY_PARAM_set1_host(check, host.c_str(), host.size()) != 1) {
        SSL_CTX_free(context);
        return nullptr;
    }
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (store == nullptr) {
        SSL_CTX_free(context);
        return nullptr;
    }
    X509_STORE* trust = SSL_CTX_get_cert_store(context);
    int added = 0;
    for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(store, nullptr); cert != nullptr;
         cert = CertEnumCertificatesInStore(store, cert)) {
        const unsigned char* der = cert->pbCertEncoded;
        X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded));
        if (x509 == nullptr) continue;
        if (X509_STORE_add_cert(trust, x509) == 1) ++added;
        X509_free(x509);
    }
    CertCloseStore(store, 0);
    if (added == 0) {
        SSL_CTX_free(context);
        return nullptr;
    }
    return context;
}

}  // namespace quorvel
