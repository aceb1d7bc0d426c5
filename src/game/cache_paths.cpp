#include "game/cache_paths.hpp"

#include <fmt/format.h>

#include "common/ascii.hpp"
#include "common/text.hpp"

namespace tarnwick::game {

std::filesystem::path resolve_cache_dir(const std::filesystem::path& data_dir) { return data_dir / "minecraft-cache"; }

std::filesystem::path resolve_versions_dir(const std::filesystem::path& data_dir) {
    return resolve_cache_dir(data_dir) / "versions";
}

std::filesystem::path resolve_libraries_dir(const std::filesystem::path& data_dir) {
    return resolve_cache_dir(data_dir) / "libraries";
}

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

Result<std::filesystem::path> checked_relative_path(std::string_view value, std::string_view what) {
    const auto refuse = [&](std::string_view reason) {
        return fail(fmt::format("refused {} \"{}\": {}", what, lossy_utf8(value), reason));
    };
    if (value.empty()) return refuse("it is empty");
    if (value.find('\0') != std::string_view::npos) return refuse("it holds a NUL byte");
    if (is_separator(value.front())) return refuse("it starts at a root");
    const auto names_drive = [](std::string_view text) {
        return text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':';
    };
    if (names_drive(value)) return refuse("it names a drive");

    std::filesystem::path out;
    for (std::size_t start = 0; start <= value.size();) {
        std::size_t end = start;
        while (end < value.size() && !is_separator(value[end])) ++end;
        const auto component = value.substr(start, end - start);
        if (component == "..") return refuse("it leads out of its folder");
        // Joined to a Windows folder, a component with a drive ("C:x") would replace the folder.
        if (names_drive(component)) return refuse("it names a drive");
        if (!component.empty() && component != ".") out /= std::filesystem::path(std::string(component));
        start = end + 1;
    }
    if (out.empty()) return refuse("it names no file");
    return out;
}

Result<void> checked_download_url(std::string_view url, std::string_view what) {
    // Only a text that starts with a scheme is judged here; anything else is no address at all
    // and fails in the HTTP client with its own text.
    std::size_t end = 0;
    while (end < url.size() && (is_ascii_letter(url[end]) || (end > 0 && ((url[end] >= '0' && url[end] <= '9') ||
                                                                         url[end] == '+' || url[end] == '-' ||
                                                                         url[end] == '.')))) {
        ++end;
    }
    if (end == 0 || end >= url.size() || url[end] != ':') return {};
    const auto scheme = ascii_lowercase(url.substr(0, end));
    if (scheme == "http" || scheme == "https") return {};
    return fail(fmt::format("{}: refused address {}: only http and https are fetched", what, url));
}

}  // namespace tarnwick::game
