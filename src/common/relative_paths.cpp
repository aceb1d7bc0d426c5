/*
 * Splits a path into components in one pass from left to right, stopping at the first fault.
 * is_plain_name builds on that split. The parts point into the caller's text, which must outlive
 * them.
 */
#include "common/relative_paths.hpp"

#include "common/ascii.hpp"

namespace tarnwick {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool starts_with_drive(std::string_view component) {
    return component.size() >= 2 && is_ascii_letter(component[0]) && component[1] == ':';
}

std::expected<std::vector<std::string_view>, RelativePathFault> relative_path_parts(std::string_view text,
                                                                                    DriveNames drives) {
    const auto refuse = [](RelativePathFault fault) { return std::unexpected(fault); };
    if (text.find('\0') != std::string_view::npos) return refuse(RelativePathFault::nul);
    if (!text.empty() && is_separator(text.front())) return refuse(RelativePathFault::root);
    std::vector<std::string_view> parts;
    // Reaching text.size() still runs a round, with an empty part that is skipped: "a/" gives "a",
    // then "", and then begin is 3 and the loop ends.
    for (std::size_t begin = 0; begin <= text.size();) {
        std::size_t end = begin;
        while (end < text.size() && !is_separator(text[end])) ++end;
        const auto part = text.substr(begin, end - begin);
        if (part == "..") return refuse(RelativePathFault::climbs);
        // parts stays empty past "." components, so with refused_at_start "./C:x" is refused while
        // "a/C:x" passes.
        const bool drive_refused = drives == DriveNames::refused ||
                                   (drives == DriveNames::refused_at_start && parts.empty());
        if (drive_refused && starts_with_drive(part)) return refuse(RelativePathFault::drive);
        if (!part.empty() && part != ".") parts.push_back(part);
        begin = end + 1;
    }
    return parts;
}

bool is_plain_name(std::string_view text, DriveNames drives) {
    const auto parts = relative_path_parts(text, drives);
    // Comparing sizes rules out skipped pieces: "a/" has the single part "a", but 1 is not 2.
    return parts && parts->size() == 1 && parts->front().size() == text.size();
}

}  // namespace tarnwick
