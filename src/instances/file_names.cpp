/*
 * Cleans a text into one file name, and takes path texts apart or joins them, working on the text
 * alone. A relative path goes through split_relative_path, which refuses absolute texts by Windows
 * rules on every system, and its components then go to path_below, which tests only for a leading
 * drive and relies on that earlier check for the rest.
 */
#include "instances/file_names.hpp"

#include <array>

#include "common/ascii.hpp"
#include "common/relative_paths.hpp"
#include "common/text.hpp"

namespace tarnwick::instances {
namespace {

bool is_separator(char c, PathStyle style) { return c == '/' || (style == PathStyle::windows && c == '\\'); }
bool is_any_separator(char c) { return c == '/' || c == '\\'; }

// Only the part before the first dot counts, in any letter case: "NUL.txt" and "com1.log" match,
// "com10" does not. The length test also guards the read of the fourth character.
bool is_reserved_device_name(std::string_view name) {
    const auto base = name.substr(0, name.find('.'));
    const auto lowered = ascii_lowercase(base);
    static constexpr std::array<std::string_view, 4> plain = {"con", "prn", "aux", "nul"};
    for (auto word : plain) {
        if (lowered == word) return true;
    }
    return lowered.size() == 4 && (lowered.starts_with("com") || lowered.starts_with("lpt")) && lowered[3] >= '0' &&
           lowered[3] <= '9';
}

}  // namespace

std::string sanitize_file_name(std::string_view name) {
    const std::string valid = is_valid_utf8(name) ? std::string(name) : lossy_utf8(name);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        // Unsigned, since with a signed char the bytes of non-ASCII letters would be negative and
        // fall under the control character test below.
        const auto byte = static_cast<unsigned char>(valid[i]);
        static constexpr std::string_view forbidden = "/?<>\\:*|\"";
        if (forbidden.find(static_cast<char>(byte)) != std::string_view::npos) continue;
        if (byte < 0x20) continue;
        // U+0080 to U+009F are encoded as C2 80 to C2 9F.
        if (byte == 0xC2 && i + 1 < valid.size()) {
            const auto next = static_cast<unsigned char>(valid[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                ++i;
                continue;
            }
        }
        out += static_cast<char>(byte);
    }
    if (out.find_first_not_of('.') == std::string::npos) out.clear();
    if (is_reserved_device_name(out)) out.clear();
    const auto last_kept = out.find_last_not_of(". ");
    // "a. ." becomes "a"; a name of spaces alone has nothing to keep and is erased from 0.
    out.erase(last_kept == std::string::npos ? 0 : last_kept + 1);
    out.erase(utf8_prefix_bytes(out, kFileNameLimit).size());
    return out;
}

bool is_absolute_path_text(std::string_view text, PathStyle style) {
    if (style == PathStyle::posix) return !text.empty() && text[0] == '/';
    auto sep = [](std::string_view t, std::size_t i) { return i < t.size() && is_any_separator(t[i]); };
    // "C:\x" is absolute, but "C:x" is not: it has a drive and no separator after it.
    if (starts_with_drive(text)) return sep(text, 2);
    if (!(sep(text, 0) && sep(text, 1))) return false;
    // Extended-length ("\\?\") or device ("\\.\") prefix.
    if (text.size() > 2 && (text[2] == '?' || text[2] == '.') && sep(text, 3)) return true;
    // A share: server name, separator, share name.
    std::size_t i = 2;
    const std::size_t server_begin = i;
    while (i < text.size() && !is_any_separator(text[i])) ++i;
    // "\\srv" has no share and "\\\x" has an empty server name, so neither counts as absolute.
    if (i == server_begin || i >= text.size()) return false;
    ++i;
    return i < text.size() && !is_any_separator(text[i]);
}

std::expected<std::vector<std::string>, RelativePathRefusal> split_relative_path(std::string_view text,
                                                                                 DriveNames drives) {
    // Tested before the split, so an absolute text is reported as such whatever the part check
    // would say about it.
    if (is_absolute_path_text(text, PathStyle::windows)) return std::unexpected(RelativePathRefusal::absolute);
    const auto parts = relative_path_parts(text, drives);
    if (!parts) return std::unexpected(RelativePathRefusal::unsafe);
    return std::vector<std::string>(parts->begin(), parts->end());
}

Result<std::vector<std::string>> relative_path_components(std::string_view text) {
    // A mod path names a file the listing may show, and "a:b.jar" is a file name on most
    // systems; joined by path_below, only a leading drive could leave the instance.
    auto components = split_relative_path(text, DriveNames::refused_at_start);
    if (components) return std::move(*components);
    if (components.error() == RelativePathRefusal::absolute) return fail("mod_path must be relative to the instance");
    return fail("mod_path contains unsafe component");
}

std::filesystem::path path_below(const std::filesystem::path& folder, const std::vector<std::string>& names) {
    // Joining an empty path would add a trailing separator to the folder.
    if (names.empty()) return folder;
    // On Windows, joining a path with a drive of its own would replace the folder; "./a:b.jar" has
    // no drive and stays below it.
    std::string relative = starts_with_drive(names.front()) ? "./" : "";
    for (const auto& name : names) {
        // Compares addresses, not text, so that {"a", "a"} still gives "a/a".
        if (&name != &names.front()) relative += '/';
        relative += name;
    }
    return folder / std::filesystem::path(relative);
}

// Empty and "." pieces are passed over: "a/b/./" gives "b". A final ".." is not resolved but gives
// nothing, as does a text without a name, such as "" or "C:".
std::optional<std::string> last_path_component(std::string_view text, PathStyle style) {
    if (style == PathStyle::windows && starts_with_drive(text)) text.remove_prefix(2);
    std::optional<std::string> last;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = begin;
        while (end < text.size() && !is_separator(text[end], style)) ++end;
        const auto piece = text.substr(begin, end - begin);
        if (!piece.empty() && piece != ".") last = std::string(piece);
        // Steps past the separator, or past the end of the text, which stops the loop.
        begin = end + 1;
    }
    if (last == "..") return std::nullopt;
    return last;
}

}  // namespace tarnwick::instances
