/*
 * Streams a download into a temporary file or a caller's store, checking size and digest on the
 * way, and puts the file in place only once it is verified. transfer_to_sink feeds the pieces to
 * write; afterwards finish verifies and places the file, or verify followed by take_file hands it
 * over unplaced. The first failure is kept in the sink, and write, verify and finish then answer
 * false.
 */
#include "net/verified_download.hpp"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>

namespace tarnwick::net {

std::uint64_t DownloadRequest::size_bound() const {
    if (!declared_size) return undeclared_limit;
    // A declaration near the top of the range must not wrap around to a small bound.
    return *declared_size + std::min(kDeclaredSizeMargin, UINT64_MAX - *declared_size);
}

bool holds_cached_copy(const DownloadRequest& request) {
    std::error_code error;
    const auto status = std::filesystem::status(request.destination, error);
    if (error || !std::filesystem::exists(status)) return false;
    // Without a digest, existence alone is enough; the size is not looked at.
    if (!request.digest) return true;
    const auto size = std::filesystem::file_size(request.destination, error);
    // An oversized file is turned down before the cost of hashing it.
    if (error || size > request.size_bound()) return false;
    auto actual = platform::file_digest_hex(request.digest->algorithm, request.destination);
    return actual && hex_digest_equal(*actual, request.digest->hex);
}

DownloadSink::DownloadSink(DownloadRequest request) : request_(std::move(request)) {
    if (request_.digest) digest_.emplace(request_.digest->algorithm);
}

DownloadSink::DownloadSink(DownloadRequest request, PieceStore store) : DownloadSink(std::move(request)) {
    store_ = std::move(store);
}

// Answers false so that a step can record its error and return in one statement; a half-written
// temporary file goes with it.
bool DownloadSink::failed(SinkFailure kind, std::string text) {
    error_ = SinkError{kind, std::move(text)};
    file_.reset();  // removes the temporary file
    return false;
}

bool DownloadSink::open() {
    if (error_) return false;
    // With a store there is no file to create; otherwise the first non-empty piece, or verify for
    // an empty body, gets past here once.
    if (file_ || store_) return true;
    auto created = request_.placement == platform::Placement::never_replace
                       ? platform::PendingFile::create_in_folder(request_.destination.parent_path(),
                                                                 request_.destination.filename().string())
                       : platform::PendingFile::create(request_.destination);
    if (!created) return failed(SinkFailure::open, std::move(created.error()));
    file_.emplace(std::move(*created));
    return true;
}

bool DownloadSink::write(std::string_view piece) {
    if (error_) return false;
    if (piece.empty()) return true;
    const std::uint64_t most = request_.size_bound();
    // Compares with the room left instead of adding, which could overflow: with a bound of 100 and
    // 90 written, 10 bytes pass and 11 fail. Nothing of the refused piece is stored.
    if (piece.size() > most - std::min(most, written_)) return failed(SinkFailure::oversized, {});
    if (!open()) return false;
    auto stored = store_ ? store_(piece) : file_->write(piece);
    if (!stored) return failed(SinkFailure::write, std::move(stored.error()));
    // Counted and hashed only after storing, so both cover exactly the bytes kept.
    written_ += piece.size();
    if (digest_) digest_->update(piece);
    return true;
}

bool DownloadSink::verify() {
    if (error_) return false;
    // The digest is finished and dropped below, so a repeated call, such as finish after verify,
    // must stop here.
    if (verified_) return true;
    if (digest_) {
        auto computed = digest_->finish_hex();
        digest_.reset();
        if (!hex_digest_equal(request_.digest->hex, computed))
            return failed(SinkFailure::mismatch, std::move(computed));
    }
    // An empty body still makes its (empty) file.
    if (!open()) return false;
    verified_ = true;
    return true;
}

bool DownloadSink::finish() {
    if (!verify()) return false;
    // A store already holds the pieces, so nothing is left to place.
    if (store_) return true;
    auto placed = file_->place(request_.placement);
    if (!placed) {
        switch (placed.error().kind) {
            case platform::PlaceFailure::close: return failed(SinkFailure::close, std::move(placed.error().text));
            case platform::PlaceFailure::taken: return failed(SinkFailure::taken, std::move(placed.error().text));
            case platform::PlaceFailure::other: break;
        }
        return failed(SinkFailure::place, std::move(placed.error().text));
    }
    file_.reset();
    return true;
}

std::optional<platform::PendingFile> DownloadSink::take_file() {
    if (!verified_ || error_) return std::nullopt;
    // Hands ownership over and leaves none behind, so a second call answers nothing, as does one
    // after finish or with a store.
    return std::exchange(file_, std::nullopt);
}

std::expected<HttpHead, TransferError> transfer_to_sink(HttpClient& client, DownloadSink& sink,
                                                        const TransferWatch& watch) {
    bool stopped = false;
    bool head_refused = false;
    HeadSink on_head;
    if (watch.head) {
        on_head = [&](long status, const HttpHeaders& headers) {
            if (watch.head(status, headers)) return true;
            head_refused = true;
            return false;
        };
    }
    const BodySink on_piece = [&](std::string_view piece) {
        if (stop_requested(watch.stop)) {
            stopped = true;
            return false;
        }
        if (!sink.write(piece)) return false;
        if (watch.stored) watch.stored(piece.size());
        return true;
    };
    // Also asked while nothing arrives, so a stalled server does not hold a stop back.
    StopCheck on_wait;
    if (watch.stop) {
        on_wait = [&] {
            if (!watch.stop()) return false;
            stopped = true;
            return true;
        };
    }
    auto head = http_get_streamed(client, sink.request().url, on_piece, on_head, on_wait);
    // The order matters: a stop or a refusal by the sink also makes the streamed GET fail, so its
    // own error is reported only when neither was the cause.
    if (stopped) return std::unexpected(TransferError{TransferFailure::stopped, {}});
    if (sink.error() || head_refused) return std::unexpected(TransferError{TransferFailure::sink, {}});
    if (!head) return std::unexpected(TransferError{TransferFailure::http, std::move(head.error())});
    return std::move(*head);
}

}  // namespace tarnwick::net
