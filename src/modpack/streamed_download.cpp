#include "modpack/streamed_download.hpp"

#include <charconv>

#include <fmt/format.h>

#include "common/digest.hpp"

namespace tarnwick::modpack {
namespace {

bool is_content_length(std::string_view name) {
    static constexpr std::string_view wanted = "content-length";
    if (name.size() != wanted.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
        if (c != wanted[i]) return false;
    }
    return true;
}

std::optional<std::uint64_t> content_length(const net::HttpHeaders& headers) {
    for (const auto& [name, value] : headers) {
        if (!is_content_length(name)) continue;
        std::uint64_t length = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (error == std::errc() && end == value.data() + value.size()) return length;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

Result<void> stream_download(net::HttpClient& client, const std::string& url, DownloadTarget& target,
                             std::uint64_t fallback_length, const std::optional<ExpectedDigest>& digest,
                             std::string_view shown_name, const DownloadWatch& watch) {
    std::uint64_t expected = 0;
    std::uint64_t written = 0;
    bool stopped = false;
    std::optional<std::string> failure;
    std::optional<DigestStream> hasher;
    if (digest) hasher.emplace(digest->algorithm);

    const net::HeadSink on_head = [&](long, const net::HttpHeaders& headers) {
        expected = content_length(headers).value_or(fallback_length);
        if (expected == 0) expected = 1;
        if (auto opened = target.open(); !opened) {
            failure = opened.error();
            return false;
        }
        return true;
    };
    const net::BodySink on_piece = [&](std::string_view piece) {
        if (watch.stop()) {
            stopped = true;
            return false;
        }
        if (auto stored = target.write(piece); !stored) {
            failure = fmt::format("Write error: {}", stored.error());
            return false;
        }
        if (hasher) hasher->update(piece);
        written += piece.size();
        watch.written(piece.size(), written, expected);
        return true;
    };
    auto head = net::http_get_streamed(client, url, on_piece, on_head);
    if (stopped) return fail(std::string(kCancelledText));
    if (failure) return fail(*failure);
    if (!head) {
        switch (head.error().kind) {
            case net::HttpFailure::request: return fail(fmt::format("HTTP request to {} failed: {}", url, head.error().text));
            case net::HttpFailure::status: return fail(fmt::format("HTTP error for {}: {}", url, head.error().text));
            case net::HttpFailure::body: return fail(fmt::format("Stream error: {}", head.error().text));
        }
    }
    if (hasher) {
        const auto computed = hasher->finish_hex();
        if (!hex_digest_equal(computed, digest->hex)) {
            return fail(fmt::format("{} mismatch for {}: expected {} got {}", digest->name, shown_name, digest->hex,
                                    computed));
        }
    }
    return target.finish();
}

}  // namespace tarnwick::modpack
