/*
 * Trades a Microsoft access token for a game account: each answer supplies the token that the next
 * request's body or header is built from, so the order of the four requests is fixed. run_chain
 * drives them; the two plain POST steps go through post_for_record, while authorize_xsts reads the
 * error answers itself. Each step's StepTexts supplies the prefixes of its failures, and the first
 * failure travels back as a finished text. SentSecrets is the state shared along the way:
 * run_chain fills it, and sign_in_with_microsoft_token uses it to mask whatever error text comes
 * out.
 */
#include "auth/sign_in_chain.hpp"

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "auth/secret_masking.hpp"
#include "common/text.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "net/status_texts.hpp"

namespace tarnwick::auth {
namespace {

// The chain's prefix for each of the three ways one request can fail.
struct StepTexts {
    std::string_view request;  // no answer
    std::string_view status;   // a status from 400 to 599
    std::string_view body;     // the body could not be read, or is not the expected record
};

// Any kind other than status or body keeps the request prefix. The result is not masked here; that
// happens once, in sign_in_with_microsoft_token.
std::string step_failure(const StepTexts& step, const net::HttpError& error) {
    std::string_view prefix = step.request;
    if (error.kind == net::HttpFailure::status) prefix = step.status;
    if (error.kind == net::HttpFailure::body) prefix = step.body;
    return fmt::format("{}: {}", prefix, error.text);
}

template <class T>
Result<T> decoded(const StepTexts& step, std::string_view body) {
    auto record = json::decode_response_body<T>(body);
    if (!record) return fail(fmt::format("{}: {}", step.body, record.error()));
    return record;
}

// A POST of a JSON body that asks for JSON back; a refused status is a failure.
template <class T>
Result<T> post_for_record(net::HttpClient& client, const std::string& url, const std::string& body,
                          const StepTexts& step, const net::StopCheck& stop) {
    auto answer = net::check_status(net::http_post_json(client, url, body, {{"Accept", "application/json"}},
                                                        net::RedirectScope::same_origin, stop));
    if (!answer) return fail(step_failure(step, answer.error()));
    return decoded<T>(step, answer->body);
}

// An addition can overflow only when both operands have the same sign, so the sign of `b` alone
// tells which end was passed: 1000 plus the largest value stops at the maximum, and two large
// negative numbers stop at the minimum.
std::int64_t saturating_sum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// The code of a 401 answer: `XErr` when the answer is an object whose `XErr` is a whole number
// from 0 up, else 0.
std::uint64_t xsts_error_code(const nlohmann::json& answer) {
    if (!answer.is_object()) return 0;
    const auto found = answer.find("XErr");
    if (found == answer.end()) return 0;
    if (found->is_number_unsigned()) return found->get<std::uint64_t>();
    // is_number_integer also holds for signed values, so the sign is checked before the cast: -1
    // gives 0 instead of wrapping to a huge code. A fraction or a quoted number gives 0 too.
    if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(found->get<std::int64_t>());
    }
    return 0;
}

constexpr StepTexts kXbl{"xbl request", "xbl error", "bad xbl body"};
// The status prefix is blank because authorize_xsts words refused statuses itself, with the status
// number in the text.
constexpr StepTexts kXsts{"xsts request", "", "bad xsts body"};
constexpr StepTexts kLogin{"mc login request", "mc login http", "bad mc login body"};
constexpr StepTexts kProfile{"mc profile request", "mc profile http", "bad mc profile body"};

constexpr std::string_view kNotOwned = "This Microsoft account does not own Minecraft Java Edition.";

// Does not go through check_status as the other steps do: the body of a 401 holds the code that
// explains the refusal, so the answer must still be at hand when the status is judged.
Result<std::string> authorize_xsts(net::HttpClient& client, const Settings& settings, std::string_view user_token,
                                   const net::StopCheck& stop, const SentSecrets& sent) {
    auto answer = net::http_post_json(client, settings.xstsAuthBase + "/xsts/authorize",
                                      xsts_body(settings, user_token), {{"Accept", "application/json"}},
                                      net::RedirectScope::same_origin, stop);
    if (!answer && answer.error().kind == net::HttpFailure::request) return fail(step_failure(kXsts, answer.error()));
    // Once request failures have returned, a failed answer still carries the status it came with,
    // so both cases are sorted by status below.
    const long status = answer ? answer->status : answer.error().status;
    if (status >= 200 && status <= 299) {
        // A success status whose body could not be received is a body failure; there is no token
        // to go on with.
        if (!answer) return fail(step_failure(kXsts, answer.error()));
        auto record = decoded<XblResponse>(kXsts, answer->body);
        if (!record) return fail(record.error());
        return std::move(record->token);
    }
    // An error answer whose body cannot be read counts as an empty one.
    const std::string text = answer ? lossy_utf8(answer->body) : std::string();
    // A 401 that parses as JSON but has no usable `XErr` reads "XSTS error (0): XSTS rejected".
    // One that does not parse falls through to the general text with the status and the quoted
    // body.
    if (status == 401) {
        if (auto parsed = json::parse_json_value(text)) {
            const auto code = xsts_error_code(*parsed);
            return fail(fmt::format("XSTS error ({}): {}", code, xsts_error_sentence(code)));
        }
    }
    return fail(fmt::format("xsts http {}: {}", net::status_display(status), sent.quoted(text)));
}

}  // namespace

std::int64_t unix_secs_at(std::chrono::system_clock::time_point when) {
    const auto since = when.time_since_epoch();
    if (since.count() < 0) return 0;
    return std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

std::int64_t unix_now_secs() { return unix_secs_at(std::chrono::system_clock::now()); }

// The path is cut off before the '@' is looked for, so an '@' in a path or query is not taken for
// the end of the user part: "u@host:8443/p@q" becomes "u@host:8443", then "host:8443", then
// "host". A bracketed IPv6 host keeps its brackets, and is handled before the port since it has
// colons of its own; without a closing bracket the result is empty.
std::string url_host(std::string_view url) {
    if (const auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
    url = url.substr(0, url.find_first_of("/?#"));
    if (const auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
    if (url.starts_with('[')) return std::string(url.substr(0, url.find(']') + 1));
    return std::string(url.substr(0, url.find(':')));
}

// The site name follows the configured authentication address, but the relying party has a setting
// of its own, so changing one does not change the other. A token "abc" is sent as "d=abc".
std::string user_authentication_body(const Settings& settings, std::string_view microsoft_token) {
    nlohmann::json properties = nlohmann::json::object();
    properties["AuthMethod"] = "RPS";
    properties["SiteName"] = url_host(settings.xblAuthBase);
    properties["RpsTicket"] = fmt::format("d={}", microsoft_token);
    nlohmann::json body = nlohmann::json::object();
    body["Properties"] = std::move(properties);
    body["RelyingParty"] = "http://" + settings.xblRelyingPartyHost;
    body["TokenType"] = "JWT";
    return json::to_json_compact(body);
}

std::string xsts_body(const Settings& settings, std::string_view user_token) {
    nlohmann::json properties = nlohmann::json::object();
    properties["SandboxId"] = "RETAIL";
    properties["UserTokens"] = nlohmann::json::array({std::string(user_token)});
    nlohmann::json body = nlohmann::json::object();
    body["Properties"] = std::move(properties);
    // The token is asked for in the name of the host that login_with_xbox is later sent to, so
    // both follow `mcServicesBase`. The slash at the end is part of the identifier.
    body["RelyingParty"] = fmt::format("rp://{}/", url_host(settings.mcServicesBase));
    body["TokenType"] = "JWT";
    return json::to_json_compact(body);
}

std::string login_body(std::string_view user_hash, std::string_view xsts_token) {
    nlohmann::json body = nlohmann::json::object();
    body["identityToken"] = fmt::format("XBL3.0 x={};{}", user_hash, xsts_token);
    return json::to_json_compact(body);
}

// Works on the distance from 2148916233: code 2148916235 gives 2, the country sentence. The
// subtraction is unsigned, so a smaller code, including the 0 of xsts_error_code, wraps to a very
// large number and lands in the default, as does the unlisted distance 1.
std::string_view xsts_error_sentence(std::uint64_t code) {
    switch (code - 2148916233ULL) {
        case 0: return "no Xbox account linked to this Microsoft account";
        case 2: return "Xbox Live unavailable in your country";
        case 3:
        case 4: return "adult verification required";
        case 5: return "child account \u2014 needs adult to join Family";
        default: return "XSTS rejected";
    }
}

// Empty when the list is empty or no skin matches; the URL is copied, so the result does not
// depend on the list staying alive.
std::optional<std::string> active_skin_url(const std::vector<McSkin>& skins) {
    for (const auto& skin : skins) {
        if (skin.state == "ACTIVE") return skin.url;
    }
    return std::nullopt;
}

namespace {

// The chain itself; `sent` learns each secret before the request that carries it.
Result<McProfile> run_chain(net::HttpClient& client, const Settings& settings, const TokenResponse& token,
                            UnixClock now, const net::StopCheck& stop, SentSecrets& sent) {
    sent.add(token.access_token);
    auto user = post_for_record<XblResponse>(client, settings.xblAuthBase + "/user/authenticate",
                                             user_authentication_body(settings, token.access_token), kXbl, stop);
    if (!user) return fail(user.error());
    // The reader requires the list to be there but accepts an empty one, so this check must come
    // before front().
    if (user->display_claims.xui.empty()) return fail("xbl: no xui userhash");
    // Refers into `user`, which therefore has to stay unmoved until login_body has used the hash.
    // The hash comes from this first answer; of the XSTS answer only the token is kept.
    const std::string& user_hash = user->display_claims.xui.front().uhs;

    sent.add(user->token);
    auto xsts_token = authorize_xsts(client, settings, user->token, stop, sent);
    if (!xsts_token) return fail(xsts_token.error());

    sent.add(*xsts_token);
    auto login = post_for_record<McLoginResponse>(client, settings.mcServicesBase + "/authentication/login_with_xbox",
                                                  login_body(user_hash, *xsts_token), kLogin, stop);
    if (!login) return fail(login.error());

    // Added before the profile request because that request carries this token in its
    // Authorization header, which an error answer might quote.
    sent.add(login->access_token);

    auto answer = net::check_status(net::http_get(client, settings.mcServicesBase + "/minecraft/profile",
                                                  {{"Authorization", "Bearer " + login->access_token}},
                                                  net::RedirectScope::same_origin, stop));
    if (!answer) {
        // A 404 here means that the account has no game profile, so it gets a plain sentence in
        // place of the step's prefix and must be caught before step_failure.
        if (answer.error().kind == net::HttpFailure::status && answer.error().status == 404)
            return fail(std::string(kNotOwned));
        return fail(step_failure(kProfile, answer.error()));
    }
    auto game_profile = decoded<McProfileResponse>(kProfile, answer->body);
    if (!game_profile) return fail(game_profile.error());

    McProfile profile;
    profile.id = std::move(game_profile->id);
    profile.name = std::move(game_profile->name);
    profile.skinUrl = active_skin_url(game_profile->skins);
    // Moves only the string out of `login`; `expires_in`, read on the next line, is unaffected.
    profile.accessToken = std::move(login->access_token);
    // `expires_in` is a lifetime in seconds, stored as a point in time: a clock at 1000 and a
    // lifetime of 86400 give 87400.
    profile.accessTokenExpiresAt = saturating_sum(now(), login->expires_in);
    // Copied as it stands, empty if the token answer had none; renewed_profile puts the cached
    // token in before it calls the chain.
    profile.refreshToken = token.refresh_token;
    profile.linkedAt = now();
    return profile;
}

}  // namespace

Result<McProfile> sign_in_with_microsoft_token(net::HttpClient& client, const Settings& settings,
                                               const TokenResponse& token, UnixClock now, const net::StopCheck& stop) {
    // A service may quote what it was sent in its error answer, which the texts quote in turn.
    SentSecrets sent;
    // `sent` lives out here so that, whichever step fails, the secrets gathered up to then are
    // still there to mask the text. Texts from step_failure and decoded get their masking only on
    // the next line.
    auto profile = run_chain(client, settings, token, now, stop, sent);
    if (!profile) return fail(sent.masked(profile.error()));
    return profile;
}

}  // namespace tarnwick::auth
