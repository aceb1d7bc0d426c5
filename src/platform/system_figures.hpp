// Figures about the machine: what the program was built for, the host name and the physical
// memory. Raw values only; turning bytes into MiB is the caller's business.
//
// Windows: the OS and architecture are the same compile-time constants; the host name comes from
// GetComputerNameExW(ComputerNamePhysicalDnsHostname), asked once without a buffer for the length
// in UTF-16 units and once into a buffer of that length, converted to UTF-8 (none for an unpaired
// surrogate); the memory from GlobalMemoryStatusEx (ullTotalPhys, ullAvailPhys; both 0 when it
// fails).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::platform {

// The operating system this build runs on, a constant of the build.
#if defined(_WIN32)
inline constexpr std::string_view build_os_name = "windows";
#elif defined(__linux__)
inline constexpr std::string_view build_os_name = "linux";
#elif defined(__APPLE__)
inline constexpr std::string_view build_os_name = "macos";
#else
inline constexpr std::string_view build_os_name = "unknown";
#endif

// The processor architecture this build runs on, a constant of the build.
#if defined(__x86_64__) || defined(_M_X64)
inline constexpr std::string_view build_architecture = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
inline constexpr std::string_view build_architecture = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
inline constexpr std::string_view build_architecture = "x86";
#elif defined(__arm__) || defined(_M_ARM)
inline constexpr std::string_view build_architecture = "arm";
#elif defined(__riscv) && __riscv_xlen == 64
inline constexpr std::string_view build_architecture = "riscv64";
#else
inline constexpr std::string_view build_architecture = "unknown";
#endif

// The computer's host name as UTF-8; none when the system gives none, an empty one, or one that
// is not valid UTF-8.
std::optional<std::string> host_name();

// The host name held in a system buffer: the bytes up to the first NUL (or the end); none when
// that is empty or not valid UTF-8.
std::optional<std::string> host_name_from_buffer(std::string_view buffer);

struct MemoryFigures {
    std::uint64_t total_bytes = 0;
    std::uint64_t available_bytes = 0;
};

// Physical memory, read afresh at every call; both figures 0 when the system does not tell.
MemoryFigures physical_memory();

}  // namespace tarnwick::platform
