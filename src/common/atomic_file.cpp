#include "common/atomic_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "common/system_error.hpp"
#include "common/text.hpp"

namespace tarnwick {
namespace {

std::uint64_t random_word() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return generator();
}

}  // namespace

std::filesystem::path temporary_sibling_path(const std::filesystem::path& destination) {
    // Keep the temporary name within the usual 255-byte limit of one name.
    std::string name = destination.filename().string();
    if (name.size() > 200) name.resize(200);
    const auto temp_name = fmt::format(".{}.tmp-{:016x}", name, random_word());
    return destination.parent_path() / temp_name;
}

Result<PendingFile> PendingFile::create(const std::filesystem::path& destination) {
    for (int attempt = 0;; ++attempt) {
        auto temp = temporary_sibling_path(destination);
        errno = 0;
        // "x": created exclusively, so a planted file or link at the name is never written through.
        std::FILE* file = std::fopen(temp.c_str(), "wbx");
        if (file != nullptr) return PendingFile(destination, std::move(temp), file);
        if (errno != EEXIST || attempt >= 16) return fail(system_error_text(errno));
    }
}

PendingFile::PendingFile(std::filesystem::path destination, std::filesystem::path temp_path,
                         std::FILE* file)
    : destination_(std::move(destination)), temp_path_(std::move(temp_path)), file_(file) {}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : destination_(std::move(other.destination_)),
      temp_path_(std::move(other.temp_path_)),
      file_(other.file_),
      done_(other.done_) {
    other.file_ = nullptr;
    other.done_ = true;
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
    if (this != &other) {
        discard();
        destination_ = std::move(other.destination_);
        temp_path_ = std::move(other.temp_path_);
        file_ = other.file_;
        done_ = other.done_;
        other.file_ = nullptr;
        other.done_ = true;
    }
    return *this;
}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard() noexcept {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!done_) {
        std::error_code ignored;
        std::filesystem::remove(temp_path_, ignored);
        done_ = true;
    }
}

Result<void> PendingFile::write(std::string_view bytes) {
    if (bytes.empty()) return {};
    errno = 0;
    const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file_);
    if (written != bytes.size()) return fail(system_error_text(errno));
    return {};
}

Result<void> PendingFile::flush(bool sync) {
    errno = 0;
    if (std::fflush(file_) != 0) return fail(system_error_text(errno));
    // Windows: FlushFileBuffers.
    if (sync && ::fsync(::fileno(file_)) != 0) return fail(system_error_text(errno));
    return {};
}

Result<void> PendingFile::commit() {
    errno = 0;
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) return fail(system_error_text(errno));
    std::error_code error;
    std::filesystem::rename(temp_path_, destination_, error);
    if (error) return fail(error.message());
    done_ = true;
    return {};
}

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view contents,
                                   bool sync) {
    const auto shown = path_text(path);
    auto file = PendingFile::create(path);
    if (!file) return fail(fmt::format("create {}: {}", shown, file.error()));
    if (auto written = file->write(contents); !written) {
        return fail(fmt::format("write {}: {}", shown, written.error()));
    }
    if (auto flushed = file->flush(sync); !flushed) {
        return fail(fmt::format("flush {}: {}", shown, flushed.error()));
    }
    if (auto committed = file->commit(); !committed) {
        return fail(fmt::format("create {}: {}", shown, committed.error()));
    }
    return {};
}

}  // namespace tarnwick
