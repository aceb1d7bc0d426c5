// The sign-in's outside input: the identity platform's and the game services' answers, the token
// masking of texts that quote them (no token value survives it, and the short quote cut from a
// body leaves no part of a secret that the masked body does not show), the sealing of secrets (what is
// sealed opens to the same bytes, and only under its own key) and the account cache as read from
// its file (an account that reads is saved and read back the same, its tokens never in the clear).
#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>

#include "auth/account_cache.hpp"
#include "auth/device_code.hpp"
#include "auth/sign_in_chain.hpp"
#include "common/text.hpp"
#include "fuzz_support.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "platform/linux/data_protection_linux.hpp"

namespace {

using namespace tarnwick;
using fuzzing::as_text;

void check_answers(std::string_view input) {
    (void)json::parse_json_record<auth::DeviceCodeResponse>(input);
    (void)json::parse_json_record<auth::AuthErrorResponse>(input);
    (void)json::parse_json_record<auth::TokenResponse>(input);
    (void)json::parse_json_record<auth::XblResponse>(input);
    (void)json::parse_json_record<auth::McLoginResponse>(input);
    if (const auto profile = json::parse_json_record<auth::McProfileResponse>(input)) {
        const auto skin = auth::active_skin_url(profile->skins);
        const auto active = std::find_if(profile->skins.begin(), profile->skins.end(),
                                         [](const auth::McSkin& s) { return s.state == "ACTIVE"; });
        FUZZ_CHECK(skin.has_value() == (active != profile->skins.end()), input);
        if (skin) FUZZ_CHECK(*skin == active->url, input);
    }
    (void)json::parse_json_record<auth::AuthPollStatus>(input);
}

// Whether every token member of `value`, at any depth, is a string: a token sent as a number, a
// list or an object is masked whole, and its mask is no JSON value.
bool token_values_are_strings(const nlohmann::json& value) {
    if (value.is_array()) {
        for (const auto& item : value)
            if (!token_values_are_strings(item)) return false;
    } else if (value.is_object()) {
        for (const auto& [key, item] : value.items()) {
            if ((key == "access_token" || key == "refresh_token") && !item.is_string()) return false;
            if (!token_values_are_strings(item)) return false;
        }
    }
    return true;
}

void check_tokens_masked(const nlohmann::json& value, std::string_view input) {
    if (value.is_array()) {
        for (const auto& item : value) check_tokens_masked(item, input);
    } else if (value.is_object()) {
        for (const auto& [key, item] : value.items()) {
            if ((key == "access_token" || key == "refresh_token") && item.is_string()) FUZZ_CHECK(item == "***", input);
            check_tokens_masked(item, input);
        }
    }
}

void check_masking(std::string_view input) {
    const auto masked = auth::mask_token_values(input);
    const auto original = nlohmann::json::parse(input, nullptr, false);
    if (original.is_discarded() || !token_values_are_strings(original)) return;
    // A JSON text stays JSON, with every token member's value replaced.
    const auto after = nlohmann::json::parse(masked, nullptr, false);
    FUZZ_CHECK(!after.is_discarded(), input);
    check_tokens_masked(after, input);
}

// Each 0x01 byte of the input stands for a sent secret, so that the fuzzer places it across the
// cut often. The quote is one line of valid UTF-8, a few hundred bytes long, and shows no part
// of the secret that the whole masked body does not show.
void check_quote(std::string_view input) {
    constexpr std::string_view kSecret = "Sq7-sent-Zk41xw";
    auth::SentSecrets sent;
    sent.add(kSecret);
    std::string body;
    for (const char c : input) {
        if (c == '\x01') body += kSecret;
        else body += c;
    }
    const auto quoted = sent.quoted(body);
    FUZZ_CHECK(is_valid_utf8(quoted), input);
    FUZZ_CHECK(quoted.size() <= kQuotedExcerptBytes + 3, input);
    FUZZ_CHECK(std::ranges::none_of(quoted, [](char c) { return c == '\n' || c == '\r'; }), input);
    // Nor can it reorder the message around it: no bidirectional embedding, override or isolate.
    for (const std::string_view bidi :
         {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066", "\u2067", "\u2068", "\u2069"}) {
        FUZZ_CHECK(quoted.find(bidi) == std::string::npos, input);
    }
    const auto masked = sent.masked(body);
    for (std::size_t length = 4; length <= kSecret.size(); ++length) {
        const auto part = kSecret.substr(0, length);
        if (masked.find(part) == std::string::npos) FUZZ_CHECK(quoted.find(part) == std::string::npos, input);
    }
}

void check_sealing(std::string_view input) {
    platform::SecretKey key{}, other{};
    key.fill(0x5a);
    other.fill(0xa5);
    const auto sealed = platform::seal_with_key(key, input);
    FUZZ_CHECK(sealed.has_value(), input);
    const auto opened = platform::open_with_key(key, *sealed);
    FUZZ_CHECK(opened.has_value() && *opened == input, input);
    FUZZ_CHECK(!platform::open_with_key(other, *sealed), input);
    (void)platform::open_with_key(key, input);
    const auto through_stores = platform::unprotect_secret(input, fuzzing::fixed_key_stores());
    if (!through_stores) FUZZ_CHECK(through_stores.error().starts_with("unprotect secret: "), input);
}

void check_account_cache(std::string_view input) {
    const auto& settings = fuzzing::fuzz_settings();
    const auto keys = fuzzing::fixed_key_stores();
    fuzzing::fresh_folder(settings.dataDir);
    const auto file = auth::account_cache_path(settings);
    fuzzing::write_file(file, input);
    const auto profile = auth::load_account_cache(settings, keys);
    if (!profile) return;
    FUZZ_CHECK(auth::save_account_cache(settings, *profile, keys).has_value(), input);
    const auto again = auth::load_account_cache(settings, keys);
    FUZZ_CHECK(again && json::to_json_compact(*again) == json::to_json_compact(*profile), input);

    // A token long and distinct enough not to turn up by chance must not be in the file.
    auto without_tokens = *profile;
    without_tokens.accessToken.clear();
    without_tokens.refreshToken.reset();
    const auto other_text = auth::account_cache_text(without_tokens);
    std::ifstream in(file, std::ios::binary);
    const std::string saved(std::istreambuf_iterator<char>(in), {});
    for (const auto* token : {&profile->accessToken, profile->refreshToken ? &*profile->refreshToken : nullptr}) {
        if (!token || token->size() < 12 || other_text.find(*token) != std::string::npos) continue;
        FUZZ_CHECK(saved.find(*token) == std::string::npos, input);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = as_text(data, size);
    check_answers(input);
    check_masking(input);
    check_quote(input);
    check_sealing(input);
    check_account_cache(input);
    return 0;
}
