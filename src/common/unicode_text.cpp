/*
 * Changes case and trims white space by whole code points rather than bytes. Each public function
 * first makes a valid UTF-8 copy, which the code point reader relies on, then works on that copy
 * and returns new text. The case mappings pass through ICU's UTF-16 strings and back, while
 * trimming stays on the UTF-8 bytes.
 */
#include "common/unicode_text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "common/text.hpp"

namespace tarnwick {
namespace {

icu::UnicodeString from_utf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string to_utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Decodes the code point at `offset` of valid UTF-8 and advances past it.
UChar32 next_code_point(std::string_view text, std::size_t& offset) {
    int32_t i = static_cast<int32_t>(offset);
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    offset = static_cast<std::size_t>(i);
    return c;
}

}  // namespace

std::string unicode_lowercase(std::string_view text) {
    const std::string valid = is_valid_utf8(text) ? std::string(text) : lossy_utf8(text);
    auto converted = from_utf8(valid);
    // The root locale keeps the result the same on every host: "I" becomes "i" even where the
    // user's language is Turkish.
    converted.toLower(icu::Locale::getRoot());
    return to_utf8(converted);
}

std::string capitalize_first(std::string_view text) {
    const std::string valid = is_valid_utf8(text) ? std::string(text) : lossy_utf8(text);
    if (valid.empty()) return valid;
    std::size_t end = 0;
    // Moves end to the byte length of the first character, 2 for "éa", so only those bytes are
    // mapped.
    next_code_point(valid, end);
    auto first = from_utf8(std::string_view(valid).substr(0, end));
    first.toUpper(icu::Locale::getRoot());
    return to_utf8(first) + valid.substr(end);
}

std::string trim_unicode_whitespace(std::string_view text) {
    const std::string valid = is_valid_utf8(text) ? std::string(text) : lossy_utf8(text);
    std::size_t begin = 0, end = valid.size();
    // Leading characters.
    for (std::size_t offset = 0; offset < valid.size();) {
        const std::size_t at = offset;
        if (!u_isUWhiteSpace(next_code_point(valid, offset))) {
            begin = at;
            break;
        }
        // Text that is all white space leaves begin at the size, so the second loop does not run
        // and the result is empty.
        begin = offset;
    }
    // Trailing characters: remember where the last non-white-space character ends.
    end = begin;
    for (std::size_t offset = begin; offset < valid.size();) {
        // White space inside the text stays: for " a b " begin is 1, end goes to 2 and then 4,
        // giving "a b".
        if (!u_isUWhiteSpace(next_code_point(valid, offset))) end = offset;
    }
    return valid.substr(begin, end - begin);
}

}  // namespace tarnwick
