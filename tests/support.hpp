// Small helpers every test area uses: a temporary folder removed at the end, whole-file I/O.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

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

// Sets the modification time of the entry itself (a link, not its target) `seconds` into the past.
void make_older(const std::filesystem::path& path, long seconds);

}  // namespace tarnwick::testing
