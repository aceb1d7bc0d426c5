#include "auth/device_code.hpp"

#include <fmt/format.h>

#include "common/text.hpp"
#include "json/read.hpp"
#include "net/status_texts.hpp"

namespace tarnwick::auth {
namespace {

constexpr std::string_view kMask = "***";

// Where the string literal starting at `open` (a quote) ends: just past its closing quote, or
// the end of the text when it has none.
struct Literal {
    std::size_t end = 0;
    bool closed = false;
};
Literal string_literal_at(std::string_view text, std::size_t open) {
    for (std::size_t at = open + 1; at < text.size(); ++at) {
        if (text[at] == '\\') ++at;
        else if (text[at] == '"') return {at + 1, true};
    }
    return {text.size(), false};
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The literal's text with its escapes undone, enough to recognise a key however it is written
// (a character beyond ASCII becomes '?': no key we look for has one).
std::string unescaped(std::string_view inner) {
    std::string out;
    for (std::size_t at = 0; at < inner.size(); ++at) {
        if (inner[at] != '\\' || at + 1 >= inner.size()) {
            out += inner[at];
            continue;
        }
        const char kind = inner[++at];
        if (kind == 'u' && at + 4 < inner.size()) {
            int value = 0;
            bool ok = true;
            for (std::size_t k = 1; ok && k <= 4; ++k) {
                const int digit = hex_digit(inner[at + k]);
                ok = digit >= 0;
                value = value * 16 + digit;
            }
            if (ok) {
                out += value < 0x80 ? static_cast<char>(value) : '?';
                at += 4;
                continue;
            }
        }
        out += kind;
    }
    return out;
}

bool names_a_token(std::string_view literal, bool closed) {
    if (!closed || literal.size() < 2) return false;
    const auto key = unescaped(literal.substr(1, literal.size() - 2));
    return key == "access_token" || key == "refresh_token";
}

std::size_t skip_blanks(std::string_view text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
    return at;
}

bool is_word_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A token key written bare (a form body, a log line): its length, or 0.
std::size_t bare_token_key_at(std::string_view text, std::size_t at) {
    if (at > 0 && is_word_letter(text[at - 1])) return 0;
    for (std::string_view key : {std::string_view("access_token"), std::string_view("refresh_token")}) {
        if (text.substr(at).starts_with(key) && !(at + key.size() < text.size() && is_word_letter(text[at + key.size()]))) {
            return key.size();
        }
    }
    return 0;
}

// Masks the text and collects the values it masked, as they were written. A value is masked
// after a token key, quoted or bare, and a ':' or '=': a string to its closing quote (or the end
// of the text), anything else but an object or a list up to the next separator.
std::string mask_tokens(std::string_view text, std::vector<std::string>* masked) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        bool after_key = false;
        if (text[at] == '"') {
            const auto key = string_literal_at(text, at);
            const auto literal = text.substr(at, key.end - at);
            out += literal;
            at = key.end;
            after_key = names_a_token(literal, key.closed);
        } else if (const auto length = bare_token_key_at(text, at); length > 0) {
            out += text.substr(at, length);
            at += length;
            after_key = true;
        } else {
            out += text[at++];
        }
        if (!after_key) continue;
        const std::size_t separator = skip_blanks(text, at);
        if (separator >= text.size() || (text[separator] != ':' && text[separator] != '=')) continue;
        const std::size_t value = skip_blanks(text, separator + 1);
        out += text.substr(at, value - at);
        at = value;
        if (at >= text.size() || text[at] == '{' || text[at] == '[') continue;
        std::size_t end;
        if (text[at] == '"') {
            const auto token = string_literal_at(text, at);
            end = token.end;
            if (masked) masked->emplace_back(text.substr(at + 1, end - at - 1 - (token.closed ? 1 : 0)));
            out += '"';
            out += kMask;
            if (token.closed) out += '"';
        } else {
            end = std::min(text.find_first_of(",}]&; \t\r\n", at), text.size());
            if (masked) masked->emplace_back(text.substr(at, end - at));
            out += kMask;
        }
        at = end;
    }
    return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
}

// "bad token body: {reader}: {body}", with no token value left in either part. The reader's
// message can quote the value it stopped at ("string \"...\"", "integer `...`").
std::string bad_token_body_text(const std::string& reader_message, std::string_view body) {
    std::vector<std::string> values;
    const std::string masked_body = mask_tokens(body, &values);
    std::string message = mask_tokens(reader_message, nullptr);
    for (const auto& value : values) {
        if (value.empty()) continue;
        replace_all(message, fmt::format("\"{}\"", value), fmt::format("\"{}\"", kMask));
        replace_all(message, fmt::format("`{}`", value), fmt::format("`{}`", kMask));
    }
    return fmt::format("bad token body: {}: {}", message, masked_body);
}

AuthPollStatus status_for_error_code(const std::string& code, const std::string& body) {
    if (code == "authorization_pending") return AuthPollStatus::pending();
    if (code == "slow_down") return AuthPollStatus::slow();
    if (code == "expired_token") return AuthPollStatus::expired(code);
    if (code == "access_denied" || code == "authorization_declined") return AuthPollStatus::denied(code);
    return AuthPollStatus::error(fmt::format("{}: {}", code, body));
}

}  // namespace

std::string mask_token_values(std::string_view text) { return mask_tokens(text, nullptr); }

std::string token_endpoint(const Settings& settings) { return settings.msIdentityBase + "/consumers/oauth2/v2.0/token"; }

Result<IdentityAnswer> post_identity_form(net::HttpClient& client, const std::string& url,
                                          const std::vector<std::pair<std::string, std::string>>& form) {
    auto answer = net::http_post_form(client, url, form);
    if (answer) return IdentityAnswer{answer->status, lossy_utf8(answer->body), std::nullopt};
    if (answer.error().kind == net::HttpFailure::request) return fail(answer.error().text);
    return IdentityAnswer{answer.error().status, {}, answer.error().text};
}

AuthPollStatus link_account(net::HttpClient& client, const Settings& settings, const platform::KeyStores& keys,
                            const TokenResponse& token) {
    auto profile = sign_in_with_microsoft_token(client, settings, token);
    if (!profile) return AuthPollStatus::error(std::move(profile).error());
    (void)save_account_cache(settings, *profile, keys);
    return AuthPollStatus::ok(std::move(*profile));
}

Result<DeviceCodeInfo> begin_device_code(const Settings& settings) {
    auto client = net::build_auth_http_client(settings);
    if (!client) return fail(client.error());
    auto answer = post_identity_form(*client, settings.msIdentityBase + "/consumers/oauth2/v2.0/devicecode",
                                     {{"client_id", settings.msClientId}, {"scope", kSignInScope}});
    if (!answer) return fail(fmt::format("device code request: {}", answer.error()));
    if (!answer->success()) {
        return fail(fmt::format("device code error ({}): {}", net::status_display(answer->status), answer->body));
    }
    auto code = json::parse_json_record<DeviceCodeResponse>(answer->body);
    if (!code) return fail(fmt::format("bad device code body: {}: {}", code.error(), answer->body));
    return DeviceCodeInfo{std::move(code->device_code), std::move(code->user_code), std::move(code->verification_uri),
                          code->expires_in, code->interval, std::move(code->message)};
}

Result<AuthPollStatus> poll_device_code(const Settings& settings, const platform::KeyStores& keys,
                                        const std::string& device_code) {
    auto client = net::build_auth_http_client(settings);
    if (!client) return fail(client.error());
    auto answer = post_identity_form(*client, token_endpoint(settings),
                                     {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                                      {"client_id", settings.msClientId},
                                      {"device_code", device_code}});
    if (!answer) return fail(fmt::format("token poll: {}", answer.error()));
    if (!answer->success()) {
        auto refusal = json::parse_json_record<AuthErrorResponse>(answer->body);
        if (!refusal) return AuthPollStatus::error(fmt::format("HTTP {}: {}", net::status_display(answer->status), answer->body));
        return status_for_error_code(refusal->error, answer->body);
    }
    auto token = json::parse_json_record<TokenResponse>(answer->body);
    if (!token) return fail(bad_token_body_text(token.error(), answer->body));
    return link_account(*client, settings, keys, *token);
}

}  // namespace tarnwick::auth
