/*
 * Finds a usable Java by starting candidates one after another and reading what the first
 * answering one prints. The process environment is read once into a JavaEnvironment, which then
 * supplies both the candidate list and the PATH used to turn a bare name into a full path. Each
 * candidate goes through a time-bounded probe; its text is split into lines, from which the
 * version, the vendor and the path are filled in. Parsing failures leave single fields empty and
 * do not turn a found runtime into a missing one.
 */
#include "launch/java_detection.hpp"

#include <cstdlib>
#include <filesystem>

#include "common/text.hpp"
#include "common/unicode_text.hpp"
#include "platform/child_process.hpp"
#include "platform/environment.hpp"

namespace tarnwick::launch {
namespace {

// Lines split at '\n', each without a '\r' just before its '\n'.
std::vector<std::string_view> output_lines(std::string_view text) {
    // The result holds at least one line, since empty text gives one empty line;
    // describe_java_output relies on this when it takes the first. "a\r\nb" gives "a" and "b". The
    // lines are views into the text, which must outlive them.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) return lines;
        start = end + 1;
    }
}

std::optional<std::uint32_t> read_u32(std::string_view digits) {
    // One leading '+' is accepted, so "+21" reads as 21, while "+" alone has no digits and gives
    // none.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after every digit keeps the value within 32 bits, so the next multiplication by
        // ten cannot overflow 64 bits however long the text is.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// The probe's output text (standard output, then standard error), or none when the candidate
// cannot be started, prints nothing, or is still running at the bound.
std::optional<std::string> probe(const std::string& candidate, std::chrono::milliseconds bound) {
    auto run = platform::run_and_capture({candidate, {"-version"}, std::nullopt}, bound);
    if (!run || run->timed_out) return std::nullopt;
    // Both streams are needed because a JVM normally prints its version on standard error.
    // Standard output comes first, so anything written there supplies the first line that is
    // parsed for the version.
    std::string text = lossy_utf8(run->standard_output) + lossy_utf8(run->standard_error);
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

JavaEnvironment process_java_environment() {
    JavaEnvironment env;
    env.java_home = platform::environment_variable("JAVA_HOME");
    // A value that is not UTF-8 is treated as unset, which also removes the JAVA_HOME candidate.
    if (env.java_home && !is_valid_utf8(*env.java_home)) env.java_home.reset();
    env.path = platform::environment_variable("PATH");
    return env;
}

std::string java_home_executable(std::string_view java_home) {
    while (!java_home.empty() && java_home.back() == '/') java_home.remove_suffix(1);
    // "/opt/jdk//" gives "/opt/jdk/bin/java", and "/" is stripped to nothing and gives
    // "/bin/java".
    return std::string(java_home) + "/bin/java";
}

std::vector<std::string> java_candidates(const std::optional<std::string>& custom_path, const JavaEnvironment& env) {
    // A non-empty custom path is the sole candidate, so its failure is reported instead of being
    // hidden by another Java. An empty one counts as not set.
    if (custom_path && !custom_path->empty()) return {*custom_path};
    std::vector<std::string> candidates{"java"};
    if (env.java_home) candidates.push_back(java_home_executable(*env.java_home));
    return candidates;
}

std::optional<std::uint32_t> java_major_version(std::string_view version) {
    const auto first_dot = version.find('.');
    std::string_view first = version.substr(0, first_dot);
    // The old numbering puts the major version second: "1.8.0_392" leaves "8.0_392" after the
    // first dot and yields 8. In "21.0.2" the first part is already the answer.
    if (first != "1") return read_u32(first);
    if (first_dot == std::string_view::npos) return std::nullopt;
    std::string_view rest = version.substr(first_dot + 1);
    return read_u32(rest.substr(0, rest.find('.')));
}

std::string resolve_java_path(std::string_view candidate, const std::optional<std::string>& path_list) {
    // A candidate with a slash is already a path, and without a PATH there is nothing to search.
    if (candidate.find('/') != std::string_view::npos || !path_list) return std::string(candidate);
    std::string_view rest(*path_list);
    for (;;) {
        const auto colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        // An empty entry names the working folder: joined, it leaves the bare name, which the
        // file test then reads against that folder.
        const std::filesystem::path joined = std::filesystem::path(folder) / candidate;
        // With the error code, a folder that is missing or cannot be read counts as no match and
        // the search goes on, where the other overload would throw.
        std::error_code error;
        if (std::filesystem::is_regular_file(joined, error)) return path_text(joined);
        if (colon == std::string_view::npos) return std::string(candidate);
        rest.remove_prefix(colon + 1);
    }
}

JavaInfo describe_java_output(std::string_view candidate, std::string_view output, const JavaEnvironment& env) {
    JavaInfo info;
    info.found = true;
    const auto lines = output_lines(output);
    const std::string_view first = lines.front();
    info.version_raw = std::string(first);

    const auto open_quote = first.find('"');
    if (open_quote != std::string_view::npos) {
        const auto close_quote = first.find('"', open_quote + 1);
        // The number is read only between two quotes: version "21.0.2" gives 21. Without the pair
        // the major version stays empty, though the raw line is kept.
        if (close_quote != std::string_view::npos) {
            info.major_version = java_major_version(first.substr(open_quote + 1, close_quote - open_quote - 1));
        }
    }
    // The order of the lines decides, not that of the three words: the first line holding any of
    // them is taken whole, trimmed.
    for (std::string_view line : lines) {
        if (line.find("HotSpot") != std::string_view::npos || line.find("OpenJ9") != std::string_view::npos ||
            line.find("Runtime") != std::string_view::npos) {
            info.vendor = trim_unicode_whitespace(line);
            break;
        }
    }
    info.path = resolve_java_path(candidate, env.path);
    return info;
}

JavaInfo detect_java(const std::optional<std::string>& custom_path, const JavaEnvironment& env,
                     std::chrono::milliseconds probe_bound) {
    for (const auto& candidate : java_candidates(custom_path, env)) {
        // The first candidate to answer wins and later ones are not started. The bound applies to
        // each probe, so two hanging candidates at 10 seconds each can hold the caller for about
        // 20.
        if (auto output = probe(candidate, probe_bound)) return describe_java_output(candidate, *output, env);
    }
    JavaInfo missing;
    missing.error = std::string(kJavaNotFound);
    return missing;
}

JavaInfo detect_java(const std::optional<std::string>& custom_path, std::chrono::milliseconds probe_bound) {
    return detect_java(custom_path, process_java_environment(), probe_bound);
}

}  // namespace tarnwick::launch
