// Paths, file names and addresses from packs, services and the page: an accepted relative path
// never climbs out of its folder and never holds a root, a drive (a mod path: at its start) or a
// NUL; the areas' path rules (mod paths, pack paths, cache paths, plain names) agree with the one
// relative-path rule; a sanitised file name passes the rules it claims to apply; the one
// web-address check agrees with its plain reading.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/ascii.hpp"
#include "common/relative_paths.hpp"
#include "common/text.hpp"
#include "fuzz_support.hpp"
#include "game/cache_paths.hpp"
#include "instances/file_names.hpp"
#include "modpack/pack_paths.hpp"
#include "net/web_address.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using fuzzing::as_text;

bool is_drive_prefix(std::string_view component) {
    return component.size() >= 2 && component[1] == ':' &&
           ((component[0] >= 'a' && component[0] <= 'z') || (component[0] >= 'A' && component[0] <= 'Z'));
}

bool is_safe_component(std::string_view component) {
    return !component.empty() && component != "." && component != ".." &&
           component.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// The mod rule is the pack rule with a drive allowed after the first name, since a removal joins
// the names as one relative path, where only a leading drive is one.
void check_mod_rule(std::string_view text,
                    const std::expected<std::vector<std::string>, instances::RelativePathRefusal>& split) {
    const auto mod = instances::relative_path_components(text);
    if (split) FUZZ_CHECK(mod && *mod == *split, text);
    if (!mod) {
        FUZZ_CHECK(!split, text);
        const bool absolute = split.error() == instances::RelativePathRefusal::absolute;
        FUZZ_CHECK(mod.error() ==
                       (absolute ? "mod_path must be relative to the instance" : "mod_path contains unsafe component"),
                   text);
        return;
    }
    FUZZ_CHECK(text.find('\0') == std::string_view::npos, text);
    FUZZ_CHECK(!instances::is_absolute_path_text(text, instances::PathStyle::windows), text);
    FUZZ_CHECK(!instances::is_absolute_path_text(text, instances::PathStyle::posix), text);
    bool any_drive = false;
    for (const auto& component : *mod) {
        FUZZ_CHECK(is_safe_component(component), text);
        any_drive = any_drive || is_drive_prefix(component);
    }
    FUZZ_CHECK(mod->empty() || !is_drive_prefix(mod->front()), text);
    // Without a drive-like name anywhere, the two rules agree.
    if (!any_drive) FUZZ_CHECK(split.has_value(), text);
    const fs::path instance = "/instances/one";
    const auto joined = instances::path_below(instance, *mod);
    FUZZ_CHECK(mod->empty() || fuzzing::lexically_within(joined, instance), text);
}

void check_relative_rules(std::string_view text) {
    const auto parts = relative_path_parts(text);
    const auto split = instances::split_relative_path(text);
    const auto pack = modpack::pack_path_components(text);
    check_mod_rule(text, split);

    // The instance rule is the one rule with the Windows absolute forms told apart.
    if (!instances::is_absolute_path_text(text, instances::PathStyle::windows)) {
        FUZZ_CHECK(split.has_value() == parts.has_value(), text);
        if (split) FUZZ_CHECK(std::vector<std::string>(parts->begin(), parts->end()) == *split, text);
    } else {
        FUZZ_CHECK(!split && split.error() == instances::RelativePathRefusal::absolute, text);
    }

    // A pack path names a file, so the pack rule alone also refuses one whose last component is
    // empty (it ends in a separator) or ".".
    const bool names_folder = text.ends_with('/') || text.ends_with('\\') || text == "." || text.ends_with("/.") ||
                              text.ends_with("\\.");
    if (names_folder && split) {
        FUZZ_CHECK(!pack && pack.error() == "Refusing unsafe path component in pack: " + std::string(text), text);
        FUZZ_CHECK(!modpack::resolve_pack_path("/instances/one", text), text);
        return;
    }
    FUZZ_CHECK(split.has_value() == pack.has_value(), text);
    if (split) {
        FUZZ_CHECK(text.find('\0') == std::string_view::npos, text);
        // No component may hold a drive: joined to a Windows folder, "C:x" would replace it.
        for (const auto& component : *split)
            FUZZ_CHECK(is_safe_component(component) && !is_drive_prefix(component), text);
        FUZZ_CHECK(*pack == *split, text);
        FUZZ_CHECK(!instances::is_absolute_path_text(text, instances::PathStyle::windows), text);
        FUZZ_CHECK(!instances::is_absolute_path_text(text, instances::PathStyle::posix), text);
    } else {
        const bool absolute = split.error() == instances::RelativePathRefusal::absolute;
        FUZZ_CHECK(pack.error() ==
                       (absolute ? "Refusing absolute path in pack: " : "Refusing unsafe path component in pack: ") +
                           std::string(text),
                   text);
    }

    const fs::path instance = "/instances/one";
    const auto resolved = modpack::resolve_pack_path(instance, text);
    FUZZ_CHECK(resolved.has_value() == split.has_value(), text);
    if (resolved) {
        fs::path expected = instance;
        for (const auto& component : *split) expected /= component;
        FUZZ_CHECK(*resolved == expected, text);
        FUZZ_CHECK(split->empty() || fuzzing::lexically_within(*resolved, instance), text);
    }
}

void check_cache_rule(std::string_view text) {
    const auto checked = game::checked_relative_path(text, "library path");
    const auto parts = relative_path_parts(text);
    FUZZ_CHECK(checked.has_value() == (parts && !parts->empty()), text);
    if (!checked) {
        FUZZ_CHECK(checked.error().starts_with("refused library path \""), text);
        return;
    }
    FUZZ_CHECK(!text.empty() && text.find('\0') == std::string_view::npos, text);
    FUZZ_CHECK(checked->is_relative() && !checked->has_root_name() && !checked->has_root_directory(), text);
    for (const auto& part : *checked) {
        const auto name = part.string();
        FUZZ_CHECK(name != ".." && !is_drive_prefix(name), text);
    }
    FUZZ_CHECK(fuzzing::lexically_within(fs::path("/cache") / *checked, "/cache"), text);
}

void check_file_name(std::string_view text) {
    const auto name = instances::sanitize_file_name(text);
    FUZZ_CHECK(name.size() <= instances::kFileNameLimit, name);
    FUZZ_CHECK(!is_valid_utf8(text) || is_valid_utf8(name), name);
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        FUZZ_CHECK(std::string_view("/?<>\\:*|\"").find(c) == std::string_view::npos, name);
        FUZZ_CHECK(byte >= 0x20, name);
    }
    if (is_valid_utf8(text)) {
        for (std::size_t at = name.find('\xC2'); at != std::string::npos; at = name.find('\xC2', at + 1))
            FUZZ_CHECK(at + 1 < name.size() && static_cast<unsigned char>(name[at + 1]) > 0x9F, name);  // U+0080-U+009F
    }
    // The cut to the length bound comes last, so a longer name may be cut to dots alone.
    if (text.size() <= instances::kFileNameLimit)
        FUZZ_CHECK(name.find_first_not_of('.') != std::string::npos || name.empty(), name);
    if (!name.empty()) FUZZ_CHECK(is_plain_name(name), name);
    // Reserved device names, and a trailing blank or dots left by the later rules, are what the
    // fixed order of rules gives, and are not checked here.
}

// A plain name is one safe component as it stands; for a pack's version a drive is allowed.
void check_plain_name(std::string_view text) {
    const bool version = is_plain_name(text, DriveNames::allowed);
    FUZZ_CHECK(version == is_safe_component(text), text);
    FUZZ_CHECK(is_plain_name(text) == (version && !is_drive_prefix(text)), text);
    if (is_plain_name(text)) {
        const auto split = instances::split_relative_path(text);
        FUZZ_CHECK(split && split->size() == 1 && split->front() == text, text);
    }
}

void check_web_address(std::string_view text) {
    const bool full = starts_with_ignoring_ascii_case(text, "http://") ||
                      starts_with_ignoring_ascii_case(text, "https://");
    FUZZ_CHECK(net::is_web_address(text) == full, text);
    const auto scheme = net::url_scheme(text);
    if (!scheme) return;
    FUZZ_CHECK(!scheme->empty() && text.size() > scheme->size() && text[scheme->size()] == ':', text);
    FUZZ_CHECK(equal_ignoring_ascii_case(*scheme, text.substr(0, scheme->size())), text);
    FUZZ_CHECK(*scheme == ascii_lowercase(*scheme), text);
}

void check_last_component(std::string_view text) {
    for (const auto style : {instances::PathStyle::windows, instances::PathStyle::posix}) {
        const auto last = instances::last_path_component(text, style);
        if (!last) continue;
        FUZZ_CHECK(!last->empty() && *last != "." && *last != "..", text);
        FUZZ_CHECK(last->find('/') == std::string::npos, text);
        if (style == instances::PathStyle::windows) FUZZ_CHECK(last->find('\\') == std::string::npos, text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = as_text(data, size);
    check_relative_rules(text);
    check_cache_rule(text);
    check_plain_name(text);
    check_file_name(text);
    check_last_component(text);
    check_web_address(text);
    return 0;
}
