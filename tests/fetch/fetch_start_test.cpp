// SPDX-License-Identifier: GPL-3.0-or-later
// How the fetcher starts libcurl and, below it, OpenSSL. A process of its own without
// cpp-httplib, whose library loads OpenSSL's error texts as it is loaded.

#include "directory/fetch.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

namespace zantiv {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// A TLS server on 127.0.0.1 with a self-signed certificate, for one connection: it shakes
// hands and answers "secret" to whatever comes.
class TlsServer {
public:
    TlsServer() {
        key_.reset(EVP_EC_gen("P-256"));
        cert_.reset(X509_new());
        context_.reset(SSL_CTX_new(TLS_server_method()));
        if (!key_ || !cert_ || !context_) {
            return;
        }
        X509_set_version(cert_.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert_.get()), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert_.get()), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert_.get()), 3600);
        X509_set_pubkey(cert_.get(), key_.get());
        X509_NAME* name = X509_get_subject_name(cert_.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(cert_.get(), name);
        if (X509_sign(cert_.get(), key_.get(), EVP_sha256()) <= 0 ||
            SSL_CTX_use_certificate(context_.get(), cert_.get()) != 1 ||
            SSL_CTX_use_PrivateKey(context_.get(), key_.get()) != 1) {
            return;
        }
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve_one(); });
    }
    ~TlsServer() {
        if (thread_.joinable()) {
            thread_.join();
        }
        if (listener_ >= 0) {
            close(listener_);
        }
    }
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    bool ready() const { return port_ > 0; }
    std::string address() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    void serve_one() {
        pollfd waiting{listener_, POLLIN, 0};
        if (poll(&waiting, 1, 10'000) != 1) {
            return; // nobody came
        }
        const int connection = accept(listener_, nullptr, nullptr);
        if (connection < 0) {
            return;
        }
        const std::unique_ptr<SSL, SslFree> ssl(SSL_new(context_.get()));
        if (ssl && SSL_set_fd(ssl.get(), connection) == 1 && SSL_accept(ssl.get()) == 1) {
            char request[4096];
            static_cast<void>(SSL_read(ssl.get(), request, sizeof request));
            const std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nsecret";
            static_cast<void>(SSL_write(ssl.get(), answer.data(), static_cast<int>(answer.size())));
        }
        close(connection);
    }

    std::unique_ptr<EVP_PKEY, KeyFree> key_;
    std::unique_ptr<X509, CertFree> cert_;
    std::unique_ptr<SSL_CTX, ContextFree> context_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// libcurl starts OpenSSL even when every address is plain http, and OpenSSL's error texts came
// with that start: memory nothing uses, since what is read are libcurl's own messages. Without
// them, an https address still goes all the way to the certificate check.
TEST(FetchStart, LeavesOpenSslsErrorTextsUnloadedAndHttpsWorking) {
    fetch_global_init();
    EXPECT_EQ(ERR_lib_error_string(ERR_PACK(ERR_LIB_SSL, 0, 0)), nullptr);
    EXPECT_EQ(ERR_lib_error_string(ERR_PACK(ERR_LIB_X509, 0, 0)), nullptr);
    EXPECT_EQ(ERR_reason_error_string(ERR_PACK(ERR_LIB_X509, 0, X509_R_CERT_ALREADY_IN_HASH_TABLE)),
              nullptr);

    TlsServer server;
    ASSERT_TRUE(server.ready());
    int code = -1;
    set_fetch_observer([&code](const FetchOutcome& outcome) { code = outcome.curl_code; });
    // The certificate is made up here, so no certificate authority vouches for it: refused at
    // the check, after a TLS handshake.
    EXPECT_EQ(fetch_url(server.address()), "");
    set_fetch_observer({});
    EXPECT_EQ(code, CURLE_PEER_FAILED_VERIFICATION);
    // The texts stay away also once TLS has been used.
    EXPECT_EQ(ERR_lib_error_string(ERR_PACK(ERR_LIB_SSL, 0, 0)), nullptr);
}

} // namespace
} // namespace zantiv
