/*
 * Downloads one URL to a file, doing as little as possible when a usable copy is already there.
 * The order is cache check, stop check, folder creation with a sweep of stale temporaries,
 * transfer, and lastly finishing the sink. Sink failures share one lambda for their texts, whether
 * they come from the transfer or the finish, while HTTP failures are worded apart.
 */
#include "net/download.hpp"

#include <fmt/format.h>

#include "common/digest.hpp"
#include "common/folders.hpp"
#include "common/text.hpp"
#include "net/verified_download.hpp"
#include "platform/files.hpp"
#include "platform/stale_files.hpp"

namespace tarnwick::net {

Result<void> download_to_file(HttpClient& client, std::string_view url, const std::filesystem::path& destination,
                              std::optional<std::string_view> expected_sha1, std::optional<std::uint64_t> declared_size,
                              const DownloadControl& control) {
    DownloadRequest request{
        std::string(url),        destination, std::nullopt, declared_size, platform::Placement::replace,
        control.undeclared_limit};
    // Without a digest from the caller the request carries none. The text is copied because the
    // request owns its digest, while the parameter is only a view.
    if (expected_sha1) request.digest = ExpectedDigest{DigestAlgorithm::sha1, std::string(*expected_sha1)};
    // Comes before the stop check, so a file already held counts as success even when a stop has
    // been requested.
    if (holds_cached_copy(request)) return {};
    // Checked before the folders are made, so a stop seen here leaves nothing new on disk.
    if (stop_requested(control.stop)) return fail(fmt::format("download {}: {}", url, kDownloadStopped));

    const auto parent = destination.parent_path();
    // A bare file name such as "a.jar" has an empty parent, which leaves no folder to make or
    // sweep.
    if (!parent.empty()) {
        if (auto made = make_folders(parent, fmt::format("mkdir {}", path_text(parent))); !made) return made;
        // Only a folder that gets a file now: the cache check of a warm install lists nothing.
        platform::sweep_stale_temporaries(parent);
    }

    // The request is moved from here on, so the texts below use the function's own parameters
    // instead.
    DownloadSink sink(std::move(request));
    const auto shown = path_text(destination);
    auto sink_failure = [&]() -> std::string {
        const SinkError& error = *sink.error();
        switch (error.kind) {
            case SinkFailure::write: return fmt::format("write {}: {}", shown, error.text);
            case SinkFailure::close: return fmt::format("flush {}: {}", shown, error.text);
            case SinkFailure::oversized:
                if (!declared_size) {
                    return fmt::format(
                        "download body {}: the body declares no size and is larger than the {} bytes accepted "
                        "without one",
                        url, control.undeclared_limit);
                }
                return fmt::format("download body {}: the body is larger than its declared {} bytes", url,
                                   *declared_size);
            case SinkFailure::mismatch:
                // Dereferencing is sound because the request has a digest only when
                // `expected_sha1` was given, and a mismatch needs one.
                return fmt::format("sha1 mismatch for {}: expected {} got {}", shown, *expected_sha1, error.text);
            // These three share the "create" text after the switch, as would any kind not listed.
            case SinkFailure::open:
            case SinkFailure::taken:
            case SinkFailure::place: break;
        }
        return fmt::format("create {}: {}", shown, error.text);
    };

    TransferWatch watch;
    watch.stop = control.stop;
    auto head = transfer_to_sink(client, sink, watch);
    if (!head) {
        if (head.error().kind == TransferFailure::stopped)
            return fail(fmt::format("download {}: {}", url, kDownloadStopped));
        // A stop has been answered above, so whatever is not HTTP here came from the sink and has
        // set its error.
        if (head.error().kind != TransferFailure::http) return fail(sink_failure());
        const HttpError& error = head.error().http;
        switch (error.kind) {
            case HttpFailure::request: return fail(fmt::format("download {}: {}", url, error.text));
            case HttpFailure::status: return fail(fmt::format("download http {}: {}", url, error.text));
            case HttpFailure::body: break;
        }
        return fail(fmt::format("download body {}: {}", url, error.text));
    }
    // The end of the transfer is not yet success: the sink can still fail here, and that gets the
    // same texts.
    if (!sink.finish()) return fail(sink_failure());
    return {};
}

}  // namespace tarnwick::net
