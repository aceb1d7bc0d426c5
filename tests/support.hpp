// Small helpers every test area uses: a temporary folder removed at the end, whole-file I/O.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

namespace tarnwick::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view contents);

// Runs `call` on a thread of its own and waits at most `bound` for its answer, so that a call
// which blocks fails the test instead of hanging it: none when the bound passed (the blocked
// thread is then left behind; give such a test nothing it could still reach).
template <class Call>
std::optional<std::invoke_result_t<Call&>> finishes_within(std::chrono::milliseconds bound, Call call) {
    using Answer = std::invoke_result_t<Call&>;
    auto answer = std::make_shared<std::promise<Answer>>();
    auto future = answer->get_future();
    std::thread([answer, call = std::move(call)]() mutable { answer->set_value(call()); }).detach();
    if (future.wait_for(bound) != std::future_status::ready) return std::nullopt;
    return future.get();
}

// Whether the process `pid` has ended (gone, or a zombie nobody reaped yet) within `bound`: a
// killed process takes a moment to go.
bool process_ends(int pid, std::chrono::milliseconds bound = std::chrono::seconds(20));

// Something planted where a file of the launcher's own belongs, which it cannot use: a FIFO, a
// folder, a link to a file, or a file nobody may change (the immutable flag, which needs the
// capability to set it; `planted()` is false where it is missing). The flag is cleared again when
// the plant goes, so the folder can be removed.
enum class PlantKind { fifo, folder, link, immutable };
class PlantedEntry {
public:
    PlantedEntry(const std::filesystem::path& where, PlantKind kind);
    ~PlantedEntry();
    PlantedEntry(const PlantedEntry&) = delete;
    PlantedEntry& operator=(const PlantedEntry&) = delete;
    bool planted() const { return planted_; }
    // Whether the entry is still there, of the kind planted.
    bool still_there() const;

private:
    std::filesystem::path where_;
    PlantKind kind_;
    bool planted_ = false;
};

// Why a case with an immutable file is skipped where `planted()` is false for it.
inline constexpr const char* kNoImmutableFile =
    "the immutable-file case is skipped: this process cannot make a file immutable (that needs "
    "CAP_LINUX_IMMUTABLE and a file system that keeps the flag); the other cases ran";

// Sets the modification time of the entry itself (a link, not its target) `seconds` into the past.
void make_older(const std::filesystem::path& path, long seconds);

// Notes every open and read of one file from the moment it is made (inotify), so a test can tell
// a step that read a file from one that only looked at its size.
class ReadWatch {
public:
    explicit ReadWatch(const std::filesystem::path& file);
    ~ReadWatch();
    ReadWatch(const ReadWatch&) = delete;
    ReadWatch& operator=(const ReadWatch&) = delete;

    bool watching() const { return watch_ >= 0; }
    // Whether anything opened or read the file since the watch began.
    bool was_opened();

private:
    int watch_ = -1;
};

}  // namespace tarnwick::testing
