// The client trusts only its built-in roots: a server whose certificate no built-in root signed
// is refused, and verification is never turned off.
#include <gtest/gtest.h>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <thread>

#include "fakes/fake_server.hpp"
#include "net/http_client.hpp"

namespace net = tarnwick::net;

namespace {

// A fresh self-signed certificate for 127.0.0.1.
struct SelfSigned {
    // The two pointers are owned here and freed in the destructor, so an instance is handed around
    // by reference: a copy would free both a second time.
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    SelfSigned() {
        key = EVP_EC_gen("P-256");
        cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Valid from a minute ago until an hour from now, counted in seconds from the current
        // time. The early start keeps a check made within the same second from finding the
        // certificate not yet valid.
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        // The name belongs to the certificate, so adding the entry changes the certificate in
        // place and nothing is freed here. The first -1 has the text's length measured, the second
        // appends the entry. No alternative name is added, so the host stands in the CN alone.
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        // Issuer and subject are the same name, which lets the certificate stand as its own root
        // when a client is given it as one.
        X509_set_issuer_name(cert, name);
        // Signing comes last because the signature covers the fields set above; a change after it
        // would leave a signature that no longer matches.
        X509_sign(cert, key, EVP_sha256());
    }
    ~SelfSigned() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    std::string pem() const {
        BIO* out = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(out, cert);
        char* data = nullptr;
        const long size = BIO_get_mem_data(out, &data);
        // The data pointer leads into the BIO's own buffer, so the text is copied out before the
        // BIO is freed.
        std::string text(data, static_cast<std::size_t>(size));
        BIO_free(out);
        return text;
    }
};

// An https server on 127.0.0.1 for the test's lifetime.
struct TlsServer {
    httplib::SSLServer server;
    int port = 0;
    std::thread thread;
    explicit TlsServer(const SelfSigned& identity) : server(identity.cert, identity.key) {
        server.Get("/x", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("secret body", "text/plain");
        });
        // Binding before the thread starts makes the port known to url() at once; the thread only
        // has to accept connections. The constructor then waits until the server runs, so no
        // request comes too early and the destructor has a running server to stop.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TlsServer() {
        // The thread sits in listen_after_bind until the server is stopped, so joining first would
        // wait forever.
        server.stop();
        thread.join();
    }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port) + "/x"; }
};

}  // namespace

TEST(HttpTls, RefusesACertificateNoBuiltInRootSigned) {
    SelfSigned identity;
    httplib::SSLServer server(identity.cert, identity.key);
    // A server that could not load its certificate and key would fail requests too, and the
    // refusal below would then prove nothing about roots.
    ASSERT_TRUE(server.is_valid());
    server.Get("/x", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("should not be read", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/x";
    {
        // The lookup passed in answers nothing for every name, so no value from it shapes the
        // client, and the default settings name no roots of the test's own.
        auto client = net::build_http_client(tarnwick::Settings{}, std::chrono::seconds(10),
                                             [](std::string_view) { return std::optional<std::string>(); });
        ASSERT_TRUE(client.has_value());
        auto response = net::http_get(*client, url);
        ASSERT_FALSE(response.has_value());
        EXPECT_EQ(response.error().kind, net::HttpFailure::request);
        // The text names the url and not the cause, so a certificate refusal reads like other
        // failures to send.
        EXPECT_EQ(response.error().text, "error sending request for url (" + url + ")");
    }
    server.stop();
    thread.join();
}

// The roots are the client's, however the request reaches the secure server: directly, after a
// plain http request on the same handle, or through a redirect from plain http.
TEST(HttpTls, AcceptsACertificateItsRootsSignedAlsoAfterPlainHttp) {
    SelfSigned identity;
    TlsServer secure(identity);
    tarnwick::testing::FakeServer plain;
    plain.route("GET", "/plain", tarnwick::testing::FakeReply::text("plain body"));
    plain.route("GET", "/to-secure", tarnwick::testing::FakeReply::redirect(secure.url()));

    const std::string roots = identity.pem();
    // The server's own certificate is the root handed to this client, so its https requests
    // succeed only if these roots reach the TLS check.
    net::HttpClientConfig config{"tests", std::chrono::seconds(10), {}, net::kMaxAnswerBytes, roots};
    net::HttpClient client(config);
    // The second round starts with plain http after https on the same client, so both changes of
    // scheme are covered and not only the first.
    for (int round = 0; round < 2; ++round) {
        auto first = net::http_get(client, plain.url("/plain"));
        ASSERT_TRUE(first.has_value()) << first.error().text;
        EXPECT_EQ(first->body, "plain body");
        auto direct = net::http_get(client, secure.url());
        ASSERT_TRUE(direct.has_value()) << direct.error().text;
        EXPECT_EQ(direct->body, "secret body");
        auto redirected = net::http_get(client, plain.url("/to-secure"));
        ASSERT_TRUE(redirected.has_value()) << redirected.error().text;
        EXPECT_EQ(redirected->body, "secret body");
        // The final url shows that the redirect was followed to the secure server, and that the
        // body did not come from the plain one.
        EXPECT_EQ(redirected->final_url, secure.url());
    }

    // The same server is refused by a client with the built-in roots, even after plain http.
    auto built_in = net::build_http_client(tarnwick::Settings{}, std::chrono::seconds(10),
                                           [](std::string_view) { return std::optional<std::string>(); });
    ASSERT_TRUE(built_in.has_value());
    ASSERT_TRUE(net::http_get(*built_in, plain.url("/plain")).has_value());
    // The plain request just before succeeded and the redirect starts on that same server, so what
    // fails here is the second hop, to the secure server.
    auto refused = net::http_get(*built_in, plain.url("/to-secure"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, net::HttpFailure::request);
}
