#include "auth/secret_masking.hpp"

#include <algorithm>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "common/text.hpp"
#include "net/url_encoding.hpp"

namespace tarnwick::auth {
namespace {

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

bool names_a_key(std::string_view literal, bool closed, std::span<const std::string_view> keys) {
    if (!closed || literal.size() < 2) return false;
    const auto key = unescaped(literal.substr(1, literal.size() - 2));
    return std::ranges::find(keys, key) != keys.end();
}

std::size_t skip_blanks(std::string_view text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
    return at;
}

bool is_word_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// One of the keys written bare (a form body, a log line): its length, or 0.
std::size_t bare_key_at(std::string_view text, std::size_t at, std::span<const std::string_view> keys) {
    if (at > 0 && is_word_letter(text[at - 1])) return 0;
    for (std::string_view key : keys) {
        if (text.substr(at).starts_with(key) &&
            !(at + key.size() < text.size() && is_word_letter(text[at + key.size()]))) {
            return key.size();
        }
    }
    return 0;
}

// Just past the bracket that closes the list or object opening at `open`, or the end of the
// text when it is cut short. Strings are skipped whole, so brackets inside them do not count.
std::size_t container_end(std::string_view text, std::size_t open) {
    std::size_t depth = 0;
    for (std::size_t at = open; at < text.size();) {
        const char c = text[at];
        if (c == '"') {
            at = string_literal_at(text, at).end;
            continue;
        }
        if (c == '{' || c == '[') ++depth;
        if ((c == '}' || c == ']') && --depth == 0) return at + 1;
        ++at;
    }
    return text.size();
}

}  // namespace

// Masks the text and collects the values it masked, as they were written. A value is masked
// after one of the keys, quoted or bare, and a ':' or '=': a string to its closing quote (or the
// end of the text), a list or an object to its closing bracket, anything else up to the next
// separator. Only scalar values are collected.
std::string mask_member_values(std::string_view text, std::span<const std::string_view> keys,
                               std::vector<std::string>* masked) {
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
            after_key = names_a_key(literal, key.closed, keys);
        } else if (const auto length = bare_key_at(text, at, keys); length > 0) {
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
        if (at >= text.size()) continue;
        std::size_t end;
        if (text[at] == '{' || text[at] == '[') {
            // A token sent as a list or an object is masked whole, to its closing bracket.
            end = container_end(text, at);
            out += kMask;
        } else if (text[at] == '"') {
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

std::string mask_token_values(std::string_view text, std::vector<std::string>* masked) {
    return mask_member_values(text, kTokenKeys, masked);
}

void SentSecrets::add(std::string_view value) {
    if (value.empty()) return;
    const std::string raw(value);
    // As sent, as a JSON writer quotes it (with and without "\/"), and as a form encodes it.
    std::string quoted = nlohmann::json(raw).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    quoted = quoted.substr(1, quoted.size() - 2);
    std::string slashes = quoted;
    replace_all(slashes, "/", "\\/");
    const std::string encoded = net::form_urlencode({{"k", raw}}).substr(2);
    for (auto form : {raw, quoted, slashes, encoded}) {
        if (std::find(forms_.begin(), forms_.end(), form) == forms_.end()) forms_.push_back(std::move(form));
    }
    // Longer forms first, so a secret that holds another is masked whole.
    std::stable_sort(forms_.begin(), forms_.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
}

std::string SentSecrets::masked(std::string_view text) const {
    std::string out = mask_token_values(text);
    for (const auto& form : forms_) replace_all(out, form, kMask);
    return out;
}

std::string SentSecrets::quoted(std::string_view body) const { return quoted_excerpt(masked(body)); }

std::string unreadable_body_text(std::string_view what, std::string_view reader_message, std::string_view body,
                                 std::span<const std::string_view> keys, const SentSecrets& sent) {
    std::vector<std::string> values;
    const std::string masked_body = mask_member_values(body, keys, &values);
    std::string message = mask_member_values(reader_message, keys);
    for (const auto& value : values) {
        if (value.empty()) continue;
        replace_all(message, fmt::format("\"{}\"", value), fmt::format("\"{}\"", kMask));
        replace_all(message, fmt::format("`{}`", value), fmt::format("`{}`", kMask));
    }
    return fmt::format("{}: {}: {}", what, sent.quoted(message), sent.quoted(masked_body));
}

}  // namespace tarnwick::auth
