// The client trusts only its built-in roots: a server whose certificate no built-in root signed
// is refused, and verification is never turned off.
#include <gtest/gtest.h>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <thread>

#include "net/http_client.hpp"

namespace net = tarnwick::net;

namespace {

// A fresh self-signed certificate for 127.0.0.1.
struct SelfSigned {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    SelfSigned() {
        key = EVP_EC_gen("P-256");
        cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(cert, name);
        X509_sign(cert, key, EVP_sha256());
    }
    ~SelfSigned() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

}  // namespace

TEST(HttpTls, RefusesACertificateNoBuiltInRootSigned) {
    SelfSigned identity;
    httplib::SSLServer server(identity.cert, identity.key);
    ASSERT_TRUE(server.is_valid());
    server.Get("/x", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("should not be read", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/x";
    {
        auto client = net::build_http_client(tarnwick::Settings{}, std::chrono::seconds(10),
                                             [](std::string_view) { return std::optional<std::string>(); });
        ASSERT_TRUE(client.has_value());
        auto response = net::http_get(*client, url);
        ASSERT_FALSE(response.has_value());
        EXPECT_EQ(response.error().kind, net::HttpFailure::request);
        EXPECT_EQ(response.error().text, "error sending request for url (" + url + ")");
    }
    server.stop();
    thread.join();
}
