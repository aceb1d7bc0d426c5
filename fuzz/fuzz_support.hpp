// What the harnesses share: the fuzzer's bytes as text, a property check that names what broke,
// a scratch folder of the process's own, and a picture of a folder tree to show that nothing
// outside the folder a step may touch has changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "config/settings.hpp"
#include "platform/data_protection.hpp"

namespace tarnwick::fuzzing {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Prints the broken property (and the value that broke it, escaped) and aborts, so libFuzzer
// keeps the input as a crash.
[[noreturn]] void property_failed(std::string_view property, std::string_view value = {});

#define FUZZ_CHECK(condition, value)                                                 \
    do {                                                                             \
        if (!(condition)) ::tarnwick::fuzzing::property_failed(#condition, (value)); \
    } while (false)

// Tells once, on the error stream, that a property of this harness is not checked in this build.
void announce_skipped(std::string_view property, std::string_view switch_name);

// A folder of this process's own under $TARNWICK_FUZZ_SCRATCH (else the system's temporary
// folder), made on first use and removed when the process ends normally.
const std::filesystem::path& scratch_folder();

// Empties `folder` (links removed, never followed) and makes it again.
void fresh_folder(const std::filesystem::path& folder);

// Every entry below `root` (links not followed): its kind, a link's target, a file's contents.
using TreePicture = std::map<std::string, std::string>;
TreePicture picture_tree(const std::filesystem::path& root);

// Settings whose data folder is <scratch>/data and whose every service address is a closed port
// on 127.0.0.1, so nothing a harness runs can reach a real service.
const Settings& fuzz_settings();

// One key store holding a fixed key, so sealing never reaches the desktop's keyring.
platform::KeyStores fixed_key_stores();

// Whole-file helpers.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Whether `path` (taken as written) lies at or below `folder` by whole components once both are
// made lexically normal.
bool lexically_within(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace tarnwick::fuzzing
