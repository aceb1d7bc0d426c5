// From a Microsoft access token to a linked game account, in four requests one after another:
// Xbox Live user authentication, XSTS authorization, the game services' login with Xbox, and
// the game profile. The first failure ends the chain with one text for the user; nothing is
// retried and nothing is kept. No text of the chain carries a token.
//
// Every sign-in request (these four and the identity platform's) follows only redirects that
// keep its origin: the bodies and headers carry codes and tokens. A redirect elsewhere is the
// step's request failure, e.g. "xbl request: redirect to another origin refused for url (...)".
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/account_cache.hpp"
#include "common/result.hpp"
#include "config/settings.hpp"
#include "json/record.hpp"
#include "net/http_client.hpp"

namespace tarnwick::auth {

// The identity platform's token answer (device-code poll and refresh).
struct TokenResponse {
    std::string access_token;
    std::optional<std::string> refresh_token;
    std::uint64_t expires_in = 0;  // must be there and well formed; not used
};

constexpr auto describe_json(const TokenResponse*) {
    using R = TokenResponse;
    return json::record<R>("TokenResponse", json::required("access_token", &R::access_token),
                           json::optional("refresh_token", &R::refresh_token),
                           json::required("expires_in", &R::expires_in));
}

// ---- the services' answers -------------------------------------------------------------------

struct XblXui {
    std::string uhs;
};
constexpr auto describe_json(const XblXui*) {
    return json::record<XblXui>("XblXui", json::required("uhs", &XblXui::uhs));
}

struct XblDisplayClaims {
    std::vector<XblXui> xui;
};
constexpr auto describe_json(const XblDisplayClaims*) {
    return json::record<XblDisplayClaims>("XblDisplayClaims", json::required("xui", &XblDisplayClaims::xui));
}

// The answer of both Xbox Live requests.
struct XblResponse {
    std::string token;
    XblDisplayClaims display_claims;
};
constexpr auto describe_json(const XblResponse*) {
    using R = XblResponse;
    return json::record<R>("XblResponse", json::required("Token", &R::token),
                           json::required("DisplayClaims", &R::display_claims));
}

struct McLoginResponse {
    std::string access_token;
    std::int64_t expires_in = 0;
};
constexpr auto describe_json(const McLoginResponse*) {
    using R = McLoginResponse;
    return json::record<R>("McLoginResponse", json::required("access_token", &R::access_token),
                           json::required("expires_in", &R::expires_in));
}

struct McSkin {
    std::string url;
    std::string state;
};
constexpr auto describe_json(const McSkin*) {
    return json::record<McSkin>("McSkin", json::required("url", &McSkin::url), json::required("state", &McSkin::state));
}

struct McProfileResponse {
    std::string id;
    std::string name;
    std::vector<McSkin> skins;  // absent: none; null is refused
};
constexpr auto describe_json(const McProfileResponse*) {
    using R = McProfileResponse;
    return json::record<R>("McProfileResponse", json::required("id", &R::id), json::required("name", &R::name),
                           json::with_default("skins", &R::skins));
}

// ---- the chain -------------------------------------------------------------------------------

// Whole seconds since 1970-01-01 UTC, the fraction dropped; 0 for a clock before then.
std::int64_t unix_secs_at(std::chrono::system_clock::time_point when);
std::int64_t unix_now_secs();

using UnixClock = std::int64_t (*)();

// The host name of a base address ("https://user.auth.xboxlive.com" -> "user.auth.xboxlive.com"),
// without user, port or path.
std::string url_host(std::string_view url);

// The request bodies, compact with every object's keys in byte order.
std::string user_authentication_body(const Settings& settings, std::string_view microsoft_token);
std::string xsts_body(const Settings& settings, std::string_view user_token);
std::string login_body(std::string_view user_hash, std::string_view xsts_token);

// The sentence for an XSTS error code (its "XErr").
std::string_view xsts_error_sentence(std::uint64_t code);

// The skin the player wears: the first whose state is exactly "ACTIVE".
std::optional<std::string> active_skin_url(const std::vector<McSkin>& skins);

// Runs the four requests through `client` and builds the account: the game token's expiry and
// `linkedAt` come from `now` read after the profile answer; `refreshToken` is the token
// answer's. An expiry beyond the 64-bit range stops at its end. Once `stop` turns true, the
// request under way ends where it stands and the chain fails with that step's request text.
Result<McProfile> sign_in_with_microsoft_token(net::HttpClient& client, const Settings& settings,
                                               const TokenResponse& token, UnixClock now = unix_now_secs,
                                               const net::StopCheck& stop = {});

}  // namespace tarnwick::auth
