// One download into one file: the body streams into a temporary file beside the destination
// while it is hashed and counted, and the file is put in place only once the whole body has the
// expected digest. The receiving end (`DownloadSink`) is apart from the transfer, so any loop that
// receives a body in pieces can feed it; `transfer_to_sink` is the loop of one request on the
// shared client.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/digest.hpp"
#include "net/http_client.hpp"
#include "platform/files.hpp"

namespace tarnwick::net {

// How far a body may run past the size its metadata declares before it is taken for another
// file (metadata sizes are exact; the margin only forgives a stale declaration).
inline constexpr std::uint64_t kDeclaredSizeMargin = std::uint64_t{1} << 20;

// The most a body whose metadata declares no size may bring before it is taken for a body
// without end: far above any library or game file.
inline constexpr std::uint64_t kUndeclaredSizeLimit = std::uint64_t{512} << 20;

struct DownloadRequest {
    std::string url;
    std::filesystem::path destination;
    std::optional<ExpectedDigest> digest;        // none: the body is taken unchecked
    std::optional<std::uint64_t> declared_size;  // none: bounded by `undeclared_limit` instead
    platform::Placement placement = platform::Placement::replace;
    std::uint64_t undeclared_limit = kUndeclaredSizeLimit;  // no margin added to it

    // The most the body may bring: the declared size plus the margin, else the undeclared limit.
    // The one size rule of a download and of its cached copy.
    std::uint64_t size_bound() const;
};

// Whether the request's destination already holds its file, so that nothing is fetched: with no
// digest expected, anything there counts; with one, a file whose size is within size_bound() and
// that has the digest. A cached copy the download would take is so kept, and one it would refuse
// is fetched again without being read (a sparse file costs nothing to make and much to hash). A
// destination whose metadata or bytes cannot be read does not count.
bool holds_cached_copy(const DownloadRequest& request);

// What went wrong on the receiving end, for callers to word in their own terms.
enum class SinkFailure {
    open,       // the temporary file could not be created
    write,      // a piece could not be stored
    oversized,  // the body ran past the request's size_bound()
    mismatch,   // the whole body has another digest
    close,      // the file could not be closed
    taken,      // never-replace: something has the destination's name
    place,      // the file could not be renamed into place
};
struct SinkError {
    SinkFailure kind = SinkFailure::open;
    std::string text;  // the system's description; for `mismatch`, the computed digest
};

// The receiving end of one download. Every step answers false once something failed; `error`
// then says what, and later steps do nothing. Destroying it before the file is placed (or handed
// on with `take_file`) removes the temporary file.
class DownloadSink {
public:
    explicit DownloadSink(DownloadRequest request);
    // Bytes that go to a file the caller keeps (the request's destination and placement are not
    // used): hashed, bounded and verified all the same. `store`'s error is the system's text.
    using PieceStore = std::function<Result<void>(std::string_view piece)>;
    DownloadSink(DownloadRequest request, PieceStore store);

    // Creates the temporary file; the first `write` or `finish` does so when nobody did.
    bool open();
    // Stores one piece and feeds the digest; a piece that would pass the request's size_bound()
    // is refused before anything of it is stored.
    bool write(std::string_view piece);
    // After the whole body: checks the digest (when one is expected) without placing anything.
    bool verify();
    // `verify`, then puts the file in place as the request says (with a `PieceStore`, `verify`).
    bool finish();
    // After `verify`: the verified temporary file, for a caller that places it later itself.
    std::optional<platform::PendingFile> take_file();

    const std::optional<SinkError>& error() const { return error_; }
    std::uint64_t written() const { return written_; }
    const DownloadRequest& request() const { return request_; }

private:
    bool failed(SinkFailure kind, std::string text);

    DownloadRequest request_;
    std::optional<DigestStream> digest_;
    PieceStore store_;
    std::optional<platform::PendingFile> file_;
    std::optional<SinkError> error_;
    std::uint64_t written_ = 0;
    bool verified_ = false;
};

// How a transfer went wrong: the transfer itself (`http`), the receiving end (`sink.error()`),
// or the caller's `stop` asked it to end.
enum class TransferFailure { http, sink, stopped };
struct TransferError {
    TransferFailure kind = TransferFailure::http;
    HttpError http;  // for `http`
};

// What the caller learns and decides while a body streams. Each member is optional. `head` is
// told the final head before the first piece (false ends the transfer as a sink failure, so it
// should have failed the sink); `stop` is asked before each piece and, while the transfer waits
// for the server, about once a second at the least (from the transfer's thread); `stored` is told
// after each stored piece with its size.
struct TransferWatch {
    std::function<bool(long status, const HttpHeaders& headers)> head;
    std::function<bool()> stop;
    std::function<void(std::size_t piece)> stored;
};

// Streams the body of the request's URL into `sink` (without finishing it). A stop counts before
// a sink failure, a sink failure before the client's.
std::expected<HttpHead, TransferError> transfer_to_sink(HttpClient& client, DownloadSink& sink,
                                                        const TransferWatch& watch = {});

}  // namespace tarnwick::net
