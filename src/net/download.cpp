#include "net/download.hpp"

#include <fmt/format.h>

#include "common/digest.hpp"
#include "common/folders.hpp"
#include "common/text.hpp"
#include "platform/files.hpp"

namespace tarnwick::net {
namespace {

// Whether the cached file can be kept: it exists and, when a digest is expected, has it.
bool cached_copy_is_valid(const std::filesystem::path& destination, std::optional<std::string_view> expected_sha1) {
    std::error_code error;
    const auto status = std::filesystem::status(destination, error);
    // Absent, or its metadata cannot be read: fetch it.
    if (error || !std::filesystem::exists(status)) return false;
    if (!expected_sha1) return true;
    auto actual = sha1_file_hex(destination);
    // A file that cannot be read is fetched again.
    return actual && hex_digest_equal(*actual, *expected_sha1);
}

}  // namespace

Result<void> download_to_file(HttpClient& client, std::string_view url, const std::filesystem::path& destination,
                              std::optional<std::string_view> expected_sha1) {
    if (cached_copy_is_valid(destination, expected_sha1)) return {};

    const auto parent = destination.parent_path();
    if (!parent.empty()) {
        if (auto made = make_folders(parent, fmt::format("mkdir {}", path_text(parent))); !made) return made;
    }

    const auto shown = path_text(destination);
    std::optional<platform::PendingFile> pending;
    std::optional<std::string> file_error;
    DigestStream digest(DigestAlgorithm::sha1);

    auto open_pending = [&]() -> bool {
        auto created = platform::PendingFile::create(destination);
        if (!created) {
            file_error = fmt::format("create {}: {}", shown, created.error());
            return false;
        }
        pending.emplace(std::move(*created));
        return true;
    };

    const BodySink sink = [&](std::string_view piece) -> bool {
        if (!pending && !open_pending()) return false;
        if (auto written = pending->write(piece); !written) {
            file_error = fmt::format("write {}: {}", shown, written.error());
            return false;
        }
        digest.update(piece);
        return true;
    };

    auto head = http_get_streamed(client, url, sink);
    if (file_error) return fail(*file_error);
    if (!head) {
        const HttpError& error = head.error();
        switch (error.kind) {
            case HttpFailure::request: return fail(fmt::format("download {}: {}", url, error.text));
            case HttpFailure::status: return fail(fmt::format("download http {}: {}", url, error.text));
            case HttpFailure::body: break;
        }
        return fail(fmt::format("download body {}: {}", url, error.text));
    }

    const auto computed = digest.finish_hex();
    if (expected_sha1 && !hex_digest_equal(computed, *expected_sha1)) {
        return fail(fmt::format("sha1 mismatch for {}: expected {} got {}", shown, *expected_sha1, computed));
    }

    if (!pending && !open_pending()) return fail(*file_error);  // an empty body
    if (auto flushed = pending->flush(false); !flushed) {
        return fail(fmt::format("flush {}: {}", shown, flushed.error()));
    }
    if (auto committed = pending->commit(); !committed) {
        return fail(fmt::format("create {}: {}", shown, committed.error()));
    }
    return {};
}

}  // namespace tarnwick::net
