// A libcurl older than the options the client asks for where it can do without them. This
// program's own curl_easy_setopt stands in front of libcurl's and, while a test asks it to,
// answers an option as libcurl 7.86 and older do; every other call goes on to libcurl.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <atomic>
#include <cstdarg>
#include <optional>
#include <string>

#include "fakes/fake_server.hpp"
#include "net/http_client.hpp"

namespace {

std::atomic<int> unknown_option{-1};  // none while negative

using SetOption = CURLcode (*)(CURL*, CURLoption, ...);

SetOption libcurls_own() {
    static const auto own = reinterpret_cast<SetOption>(dlsym(RTLD_NEXT, "curl_easy_setopt"));
    return own;
}

}  // namespace

// The value's type follows from the option's number, as in libcurl's own reading of it.
extern "C" CURLcode(curl_easy_setopt)(CURL* handle, CURLoption option, ...) {
    if (static_cast<int>(option) == unknown_option.load()) return CURLE_UNKNOWN_OPTION;
    va_list values;
    va_start(values, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = libcurls_own()(handle, option, va_arg(values, long));
    } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
        result = libcurls_own()(handle, option, va_arg(values, curl_off_t));
    } else {
        result = libcurls_own()(handle, option, va_arg(values, void*));
    }
    va_end(values);
    return result;
}

namespace {

using tarnwick::testing::FakeReply;
using tarnwick::testing::FakeServer;
namespace net = tarnwick::net;

// As the option it stands for: known only from a later libcurl.
struct OlderLibcurl {
    explicit OlderLibcurl(CURLoption option) { unknown_option = static_cast<int>(option); }
    ~OlderLibcurl() { unknown_option = -1; }
    OlderLibcurl(const OlderLibcurl&) = delete;
    OlderLibcurl& operator=(const OlderLibcurl&) = delete;
};

// Without CURLOPT_QUICK_EXIT (7.87) a stop waits for a running name lookup; requests work as
// ever.
TEST(OlderLibcurl, WithoutQuickExitRequestsAreStillSent) {
    ASSERT_NE(libcurls_own(), nullptr);
    FakeServer server;
    server.route("GET", "/a", FakeReply::text("hello"));
    const OlderLibcurl older(CURLOPT_QUICK_EXIT);
    tarnwick::Settings settings;
    auto client = net::build_http_client(settings, std::chrono::seconds(10),
                                         [](std::string_view) { return std::optional<std::string>(); });
    ASSERT_TRUE(client.has_value()) << client.error();
    auto response = net::http_get(*client, server.url("/a"));
    ASSERT_TRUE(response.has_value()) << response.error().text;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "hello");
}

}  // namespace
