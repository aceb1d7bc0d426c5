// Keeping secrets out of the texts the sign-in commands give back: error texts quote answer
// bodies, and a service may quote the request it was sent (a code, a token) in its answer.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::auth {

inline constexpr std::string_view kMask = "***";

// The members of a token answer that hold secrets, and those of a device-code answer.
inline constexpr std::array<std::string_view, 2> kTokenKeys = {"access_token", "refresh_token"};
inline constexpr std::array<std::string_view, 2> kDeviceCodeKeys = {"device_code", "user_code"};

// The text with the value of every member named one of `keys` replaced by "***", also when the
// text is cut short or is not JSON at all (an unterminated value is masked to the end of the
// text); a value that is a list or an object is masked whole. With `masked`, the scalar values
// replaced are collected as they were written.
std::string mask_member_values(std::string_view text, std::span<const std::string_view> keys,
                               std::vector<std::string>* masked = nullptr);
// mask_member_values with kTokenKeys.
std::string mask_token_values(std::string_view text, std::vector<std::string>* masked = nullptr);

// The secrets one command has sent so far (codes, tokens), to be masked wherever a text quotes
// them: as sent, JSON-escaped or form-encoded. Empty values are not secrets and are skipped.
class SentSecrets {
public:
    void add(std::string_view value);
    // The text with the token members masked (mask_token_values) and every sent secret replaced
    // by "***".
    std::string masked(std::string_view text) const;
    // An answer body as a text quotes it: masked first, then cut short (quoted_excerpt), so
    // that no cut leaves a part of a secret the mask would no longer recognise.
    std::string quoted(std::string_view body) const;

private:
    std::vector<std::string> forms_;
};

// "{what}: {reader}: {body}" for an answer that did not read, with no value of `keys` and no
// secret of `sent` left in either part (the reader's message can quote the value it stopped at:
// "string \"...\"", "integer `...`"), each part masked before it is cut short as SentSecrets::quoted
// cuts.
std::string unreadable_body_text(std::string_view what, std::string_view reader_message, std::string_view body,
                                 std::span<const std::string_view> keys, const SentSecrets& sent = {});

}  // namespace tarnwick::auth
