// Reading a ZIP archive (a jar, a modpack) with libzip: its entries by index or by name, and one
// entry's bytes streamed in pieces, so a size the archive declares is never trusted for an allocation.
// Every error is libzip's own text; callers add their step and the archive or entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

struct zip;
struct zip_file;

namespace tarnwick {

class ZipEntryStream {
public:
    // The next bytes into `buffer`: how many (0 once the entry is read to its end).
    Result<std::size_t> read(char* buffer, std::size_t size);

private:
    friend class ZipArchive;
    struct Closer {
        void operator()(zip_file* entry) const;
    };
    explicit ZipEntryStream(zip_file* entry) : entry_(entry) {}
    std::unique_ptr<zip_file, Closer> entry_;
};

class ZipArchive {
public:
    // Reads the archive open on `fd` (for reading). On success the archive owns the descriptor
    // from then on; on failure it stays the caller's.
    static Result<ZipArchive> adopt_descriptor(int fd);
    // Reads the archive at `path`.
    static Result<ZipArchive> open(const std::filesystem::path& path);

    std::uint64_t entry_count() const;
    // The index of the entry stored under exactly `name`, if there is one.
    std::optional<std::uint64_t> locate(std::string_view name) const;

    // The entry's name as stored (its bytes, which need not be UTF-8).
    Result<std::string> entry_name(std::uint64_t index) const;
    Result<ZipEntryStream> open_entry(std::uint64_t index) const;
    // Whether the entry was stored from a Unix system as a symbolic link (its target the bytes).
    bool is_symbolic_link(std::uint64_t index) const;

private:
    struct Closer {
        void operator()(zip* archive) const;
    };
    explicit ZipArchive(zip* archive) : archive_(archive) {}
    std::unique_ptr<zip, Closer> archive_;
};

}  // namespace tarnwick
