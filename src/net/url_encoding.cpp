/*
 * Escapes bytes for two places whose rules differ: in a path segment a blank becomes %20 and "~"
 * stays, in a form the blank becomes "+" and "~" becomes %7E. Both work byte by byte, so a
 * multi-byte UTF-8 character turns into several escapes.
 */
#include "net/url_encoding.hpp"

namespace tarnwick::net {

namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

void append_percent(std::string& out, unsigned char c) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out.push_back('%');
    // High half first: 0xE9 gives 14 and 9, hence %E9. The byte must be unsigned, as a negative
    // char would index outside the digits.
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0x0F]);
}

void append_form_component(std::string& out, std::string_view text) {
    for (unsigned char c : text) {
        if (c == ' ') {
            out.push_back('+');
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
                   c == '.' || c == '_') {
            out.push_back(static_cast<char>(c));
        } else {
            append_percent(out, c);
        }
    }
}

}  // namespace

std::string percent_encode_path_segment(std::string_view segment) {
    // A bare "." or ".." would be resolved away as a dot segment (climbing a level for ".."),
    // so its dots are encoded to keep it one segment.
    if (segment == "." || segment == "..") return segment.size() == 1 ? "%2E" : "%2E%2E";
    std::string out;
    out.reserve(segment.size());
    for (unsigned char c : segment) {
        if (is_unreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            append_percent(out, c);
        }
    }
    return out;
}

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        // Even a field with an empty name and value leaves "=", so only the first field goes
        // without a separator.
        if (!out.empty()) out.push_back('&');
        append_form_component(out, name);
        out.push_back('=');
        append_form_component(out, value);
    }
    return out;
}

}  // namespace tarnwick::net
