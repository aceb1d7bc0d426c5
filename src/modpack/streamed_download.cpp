/*
 * Runs one transfer into a sink and turns each failure into the install's text. The answer's head
 * fixes the expected length and opens the sink, then each stored piece is reported to the watch
 * with the running total. Once the body has ended, the sink verifies it. Failures of the sink,
 * from the transfer or from verification, go through one lambda for their wording.
 */
#include "modpack/streamed_download.hpp"

#include <charconv>

#include <fmt/format.h>

#include "common/ascii.hpp"
#include "common/digest.hpp"

namespace tarnwick::modpack {
namespace {

// The first Content-Length decides, even when it is unusable. The whole value must be a number
// that fits 64 bits: "12a" parses as 12 but stops before the end, so it gives nothing and the
// fallback applies.
std::optional<std::uint64_t> content_length(const net::HttpHeaders& headers) {
    for (const auto& [name, value] : headers) {
        if (!equal_ignoring_ascii_case(name, "content-length")) continue;
        std::uint64_t length = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (error == std::errc() && end == value.data() + value.size()) return length;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

Result<void> stream_download(net::HttpClient& client, net::DownloadSink& sink, std::uint64_t fallback_length,
                             std::string_view shown_name, std::string_view open_failure, const DownloadWatch& watch) {
    const auto& url = sink.request().url;
    // Shared by the two callbacks below: `head` sets it before any piece arrives, and `stored`
    // passes it on.
    std::uint64_t expected = 0;
    net::TransferWatch transfer;
    transfer.head = [&](long, const net::HttpHeaders& headers) {
        expected = content_length(headers).value_or(fallback_length);
        // Callers divide by this for their progress, so it must not stay 0. With a header of 1000
        // and a fallback of 800 it is 1000; with neither it is 1.
        if (expected == 0) expected = 1;
        return sink.open();
    };
    transfer.stop = watch.stop;
    transfer.stored = [&](std::size_t piece) { watch.written(piece, sink.written(), expected); };
    auto sink_failure = [&]() -> std::string {
        // Call this only after the sink has failed, since its error is dereferenced unchecked.
        const net::SinkError& error = *sink.error();
        switch (error.kind) {
            case net::SinkFailure::open: return fmt::format("{}: {}", open_failure, error.text);
            case net::SinkFailure::mismatch: {
                const auto& digest = *sink.request().digest;
                return fmt::format("{} mismatch for {}: expected {} got {}", digest_algorithm_name(digest.algorithm),
                                   shown_name, digest.hex, error.text);
            }
            case net::SinkFailure::oversized:
                // The request's declared size, not Content-Length, selects the text, because it is
                // the bound the body was held to.
                if (!sink.request().declared_size) {
                    return fmt::format(
                        "Stream error: {} declares no size and is larger than the {} bytes accepted "
                        "without one",
                        shown_name, sink.request().undeclared_limit);
                }
                return fmt::format("Stream error: {} is larger than its declared {} bytes", shown_name,
                                   *sink.request().declared_size);
            default: break;
        }
        return fmt::format("Write error: {}", error.text);
    };

    auto head = net::transfer_to_sink(client, sink, transfer);
    if (!head) {
        switch (head.error().kind) {
            case net::TransferFailure::stopped: return fail(std::string(kCancelledText));
            case net::TransferFailure::sink: return fail(sink_failure());
            // Leaves only this switch; the HTTP error gets its text below.
            case net::TransferFailure::http: break;
        }
        const auto& error = head.error().http;
        switch (error.kind) {
            case net::HttpFailure::request: return fail(fmt::format("HTTP request to {} failed: {}", url, error.text));
            case net::HttpFailure::status: return fail(fmt::format("HTTP error for {}: {}", url, error.text));
            case net::HttpFailure::body: return fail(fmt::format("Stream error: {}", error.text));
        }
    }
    if (!sink.verify()) return fail(sink_failure());
    return {};
}

}  // namespace tarnwick::modpack
