/*
 * Spells floating-point numbers in two notations from one source of digits. Both spellings deal
 * with infinities and NaN first, because shortest_digits needs a finite value, and then place the
 * decimal point by the exponent. The display text stays in plain decimal, while the JSON text
 * turns to scientific notation outside a middle range.
 */
#include "json/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace tarnwick::json {

namespace {

// The shortest round-trip digits of a finite value and the power of ten of its first digit:
// 1234.5 gives "12345" and 3.
struct ShortestDigits {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

template <class Float>
ShortestDigits shortest_digits(Float value) {
    // The longest shortest form of a double has 24 characters, as in -2.2250738585072014e-308, so
    // the buffer always suffices.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
    ShortestDigits out;
    if (!sci.empty() && sci.front() == '-') {
        out.negative = true;
        sci.remove_prefix(1);
    }
    // Splits mantissa from exponent: -1.5e-07 gives negative, "15" and -7. Zero gives "0" and 0.
    const auto e_at = sci.find('e');
    for (char c : sci.substr(0, e_at)) {
        if (c != '.') out.digits += c;
    }
    out.exponent = std::atoi(std::string(sci.substr(e_at + 1)).c_str());
    return out;
}

}  // namespace

std::string float_display_text(double value) {
    if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
    const auto [negative, digits, exponent] = shortest_digits(value);
    std::string out = negative ? "-" : "";
    const int length = static_cast<int>(digits.size());
    // 1234.5 has point 4 and splits into "1234" and "5"; 0.0001 has point -3, so three zeros
    // precede its digit; 1e20 has point 21 and gets twenty zeros.
    const int point = exponent + 1;  // digits before the decimal point
    // The sign was written already, so negative zero reads "-0.0".
    if (digits == "0") {
        out += "0.0";
    } else if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= length) {
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

namespace {

// The writer's spelling of the shortest digits of a value of either precision.
template <class Float>
std::string json_number_text(Float value) {
    if (!std::isfinite(value)) return "null";
    const auto [negative, digits, exponent] = shortest_digits(value);
    const std::string sign = negative ? "-" : "";
    if (digits == "0") return sign + "0.0";
    const int length = static_cast<int>(digits.size());
    // 1234.5 has five digits and exponent 3, giving k = -1 and kk = 4.
    const int k = exponent - (length - 1);  // value = digits * 10^k
    const int kk = length + k;              // position of the decimal point
    std::string out = sign;
    // The upper limit for plain decimals: 1e15 has kk 16 and is written out in full, 1e16 has kk
    // 17 and becomes "1e16".
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else if (length == 1) {
        out += digits;
        out += 'e';
        out += std::to_string(kk - 1);
    } else {
        out += digits.substr(0, 1);
        out += '.';
        out += digits.substr(1);
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

}  // namespace

std::string float_json_text(double value) { return json_number_text(value); }
std::string float_json_text(float value) { return json_number_text(value); }

}  // namespace tarnwick::json
