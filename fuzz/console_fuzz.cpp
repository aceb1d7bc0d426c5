// The game console and the Java probe: the line splitter cuts a stream into lines and pieces
// that together give the stream back, and an access token long enough to be a secret, the
// splitter's unbroken text, never reaches the page unmasked, as a whole or in parts, while a
// shorter one leaves every line as the game wrote it; the probe's output always gives an answer
// the page can read.
//
// The input: a byte choosing the piece bound, a byte choosing the token's length, a byte
// choosing how the stream arrives in reads, then the stream, in which each 0x01 byte stands for
// the token (so the fuzzer meets it often).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.hpp"
#include "fuzz_support.hpp"
#include "json/write.hpp"
#include "launch/java_detection.hpp"
#include "launch/launch_arguments.hpp"
#include "platform/line_splitter.hpp"

// The token is never cut in two, whatever its length and however the stream arrives in reads.
// With the switch at 0, the token is checked only when the whole stream comes in one read and the
// token fits well within the piece bound.
#ifndef TARNWICK_FUZZ_CHECK_TOKEN_NEVER_CUT
#define TARNWICK_FUZZ_CHECK_TOKEN_NEVER_CUT 1
#endif

namespace {

using namespace tarnwick;
using fuzzing::as_text;

constexpr std::string_view kTokenLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The token as the game's output readers mask it: none when it is too short to be a secret.
std::optional<std::string> masked_token(const std::string& token) { return launch::secret_in_free_text(token); }

std::vector<std::string> split_stream(std::size_t limit, const std::string& token, std::size_t read_size,
                                      std::string_view stream) {
    platform::LineSplitter splitter;
    splitter.limit = limit;
    splitter.unbroken = masked_token(token).value_or("");
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < stream.size(); at += read_size) {
        platform::push_bytes(splitter, stream.substr(at, read_size));
        while (auto line = platform::next_line(splitter)) pieces.push_back(std::move(*line));
    }
    if (auto last = platform::final_line(splitter)) pieces.push_back(std::move(*last));
    return pieces;
}

// `stream` is valid UTF-8 without "\r", so every piece is a run of its bytes: the pieces of each
// line, in order, give the line back, and (when `check_token`) masking them one by one masks
// what masking the whole line masks: a long token never shows, a short one changes nothing.
void check_pieces(std::size_t limit, const std::string& token, std::size_t read_size, const std::string& stream,
                  bool check_token) {
    const auto pieces = split_stream(limit, token, read_size, stream);
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < stream.size();) {
        const auto end = std::min(stream.find('\n', start), stream.size());
        lines.push_back(std::string_view(stream).substr(start, end - start));
        start = end + 1;
    }
    std::size_t next = 0;
    for (const auto line : lines) {
        std::string joined, masked;
        do {
            FUZZ_CHECK(next < pieces.size(), stream);
            const auto& piece = pieces[next++];
            FUZZ_CHECK(piece.size() <= limit + token.size(), stream);
            joined += piece;
            masked += launch::mask_secret(piece, masked_token(token));
        } while (joined.size() < line.size());
        FUZZ_CHECK(joined == line, stream);
        if (!check_token) continue;
        FUZZ_CHECK(masked == launch::mask_secret(line, masked_token(token)), stream);
        if (token.size() >= launch::kSecretMinCharacters) FUZZ_CHECK(masked.find(token) == std::string::npos, stream);
        else FUZZ_CHECK(masked == line, stream);
    }
    FUZZ_CHECK(next == pieces.size(), stream);
}

void check_console(std::size_t limit, const std::string& token, std::size_t read_size, const std::string& stream) {
    if (TARNWICK_FUZZ_CHECK_TOKEN_NEVER_CUT) {
        check_pieces(limit, token, read_size, stream, true);
        return;
    }
    fuzzing::announce_skipped("the token is never cut in two (a token longer than the piece bound, a stream in reads)",
                              "TARNWICK_FUZZ_CHECK_TOKEN_NEVER_CUT");
    check_pieces(limit, token, read_size, stream, false);
    const bool token_fits = token.size() + 3 <= limit;  // a cut moves back by at most one character
    check_pieces(limit, token, std::max<std::size_t>(stream.size(), 1), stream, token_fits);
}

void check_java_probe(std::string_view output) {
    if (output.empty()) return;  // only an answering candidate's output is described
    const launch::JavaEnvironment env;
    const auto info = launch::describe_java_output("java", output, env);
    FUZZ_CHECK(info.found && nlohmann::json::accept(json::to_json_compact(info)), output);
    const auto executable = launch::java_home_executable(output);
    FUZZ_CHECK(executable.ends_with("/bin/java"), output);
    FUZZ_CHECK(!std::string_view(executable).substr(0, executable.size() - 9).ends_with('/'), output);
    const auto candidates = launch::java_candidates(std::string(output), env);
    FUZZ_CHECK(candidates.size() == 1 && candidates.front() == output, output);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::size_t limit = 4 + data[0] % 60;
    const std::size_t token_length = 1 + data[1] % 48;
    const std::size_t read_size = 1 + data[2] % 32;
    const auto rest = as_text(data + 3, size - 3);

    // Letters all different, as in a real token: a token that overlaps itself would make masking
    // piece by piece group its repeats differently without anything leaking.
    std::string token;
    const std::size_t first = rest.empty() ? 0 : static_cast<unsigned char>(rest.front());
    for (std::size_t i = 0; i < token_length; ++i) token += kTokenLetters[(first + i * 7) % kTokenLetters.size()];
    std::string stream;
    for (const char c : rest) {
        if (c == '\x01') stream += token;
        else stream += c;
    }
    // Any bytes: every piece is valid UTF-8.
    for (const auto& piece : split_stream(limit, token, read_size, stream)) FUZZ_CHECK(is_valid_utf8(piece), stream);
    std::string clean = lossy_utf8(stream);
    std::erase(clean, '\r');
    check_console(limit, token, read_size, clean);
    check_java_probe(rest);
    return 0;
}
