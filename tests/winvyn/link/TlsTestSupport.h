#pragma once
// Test certificates made with OpenSSL's own API, and a loopback TLS server that runs a script
// on each connection it accepts.

#include "tests/winvyn/link/RouteTestSupport.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/time.h>
#include <thread>

namespace RouteTest
{
// A key and its certificate, written as PEM files.
struct T_TestIdentity
{
    std::string certFile;
    std::string keyFile;
    EVP_PKEY* key{nullptr};
    X509* cert{nullptr};

    T_TestIdentity() = default;
    T_TestIdentity(const T_TestIdentity&) = delete;
    T_TestIdentity& operator=(const T_TestIdentity&) = delete;
    ~T_TestIdentity()
    {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

struct T_CertificateFields
{
    std::string commonName;
    // Subject alternative names in OpenSSL's form ("IP:127.0.0.1, DNS:localhost"); empty none.
    std::string altNames;
    // Validity from now, in seconds.
    long notBefore{-3600};
    long notAfter{30L * 24 * 3600};
    bool isCa{false};
};

inline void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// Makes a P-256 key and a certificate signed by the issuer (self-signed when null), and writes
// both into the folder under the name.
inline void MakeIdentity(T_TestIdentity& out, const T_CertificateFields& fields, const T_TestIdentity* issuer,
                         const std::string& folder, const std::string& name)
{
    static long serial = 1;
    out.key = EVP_EC_gen("P-256");
    out.cert = X509_new();
    X509_set_version(out.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(out.cert), serial++);
    X509_gmtime_adj(X509_getm_notBefore(out.cert), fields.notBefore);
    X509_gmtime_adj(X509_getm_notAfter(out.cert), fields.notAfter);
    X509_set_pubkey(out.cert, out.key);
    X509_NAME* subject = X509_get_subject_name(out.cert);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(fields.commonName.c_str()), -1, -1, 0);
    X509* issuerCert = issuer ? issuer->cert : out.cert;
    X509_set_issuer_name(out.cert, X509_get_subject_name(issuerCert));
    AddExtension(out.cert, issuerCert, NID_basic_constraints, fields.isCa ? "critical,CA:TRUE" : "CA:FALSE");
    if (fields.isCa)
        AddExtension(out.cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    if (!fields.altNames.empty())
        AddExtension(out.cert, issuerCert, NID_subject_alt_name, fields.altNames);
    X509_sign(out.cert, issuer ? issuer->key : out.key, EVP_sha256());

    out.certFile = folder + "/" + name + ".pem";
    out.keyFile = folder + "/" + name + ".key";
    FILE* file = std::fopen(out.certFile.c_str(), "w");
    PEM_write_X509(file, out.cert);
    std::fclose(file);
    file = std::fopen(out.keyFile.c_str(), "w");
    PEM_write_PrivateKey(file, out.key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(file);
}

// A TLS server on a free loopback port. Each accepted connection is handshaken and then given
// to the script on the server's thread; the connection is freed when the script returns (with a
// close notification unless the script closed it itself).
class TTlsServer
{
public:
    using TScript = std::function<void(SSL* ssl, int handle)>;

    TTlsServer(const T_TestIdentity& identity, TScript script, int minVersion = TLS1_2_VERSION,
               int maxVersion = TLS1_3_VERSION)
        : m_script(std::move(script))
    {
        m_context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_set_min_proto_version(m_context, minVersion);
        SSL_CTX_set_max_proto_version(m_context, maxVersion);
        SSL_CTX_use_certificate_file(m_context, identity.certFile.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(m_context, identity.keyFile.c_str(), SSL_FILETYPE_PEM);
        m_listener = ListenOn(0, &m_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~TTlsServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
        SSL_CTX_free(m_context);
    }
    std::uint16_t Port() const { return m_port; }
    // Handshakes that succeeded / failed, and the protocol version of the last good one.
    int Handshakes() const { return m_good; }
    int Refusals() const { return m_bad; }
    int Version() const { return m_version; }

private:
    void Run()
    {
        // A write to a client that has gone must not end the test binary.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        while (!m_stop)
        {
            pollfd fd{m_listener, POLLIN, 0};
            if (::poll(&fd, 1, 10) <= 0)
                continue;
            const int handle = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (handle < 0)
                continue;
            // A script that waits for a client gone quiet gives up within patience.
            const timeval limit{std::chrono::duration_cast<std::chrono::seconds>(patience).count(), 0};
            ::setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            SSL* ssl = SSL_new(m_context);
            SSL_set_fd(ssl, handle);
            if (SSL_accept(ssl) == 1)
            {
                m_version = SSL_version(ssl);
                ++m_good;
                if (m_script)
                    m_script(ssl, handle);
                if (!(SSL_get_shutdown(ssl) & SSL_SENT_SHUTDOWN) && fcntl(handle, F_GETFD) != -1)
                    SSL_shutdown(ssl);
            }
            else
            {
                ++m_bad;
            }
            SSL_free(ssl);
            ::close(handle);
        }
    }

    SSL_CTX* m_context{nullptr};
    TScript m_script;
    int m_listener{-1};
    std::uint16_t m_port{0};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_good{0};
    std::atomic<int> m_bad{0};
    std::atomic<int> m_version{0};
    std::thread m_thread;
};

// Reads from the TLS connection until the text holds count bytes, the peer closes, or
// patience runs out.
inline std::string SslReadAtLeast(SSL* ssl, std::size_t count)
{
    std::string text;
    while (text.size() < count)
    {
        char bytes[4096];
        const int n = SSL_read(ssl, bytes, sizeof bytes);
        if (n <= 0)
            break;
        text.append(bytes, static_cast<std::size_t>(n));
    }
    return text;
}
} // namespace RouteTest
