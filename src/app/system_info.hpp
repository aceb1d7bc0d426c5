// The `system_info` command: what machine the launcher runs on. It cannot fail: a failed
// memory reading gives 0 for both figures, a failed host-name query gives "unknown".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.hpp"

namespace tarnwick {

struct SystemInfo {
    std::string os;
    std::string arch;
    std::string hostname;
    std::uint64_t total_memory_mb = 0;
    std::uint64_t available_memory_mb = 0;
};
constexpr auto describe_json(const SystemInfo*) {
    using R = SystemInfo;
    return json::record<R>("SystemInfo", json::required("os", &R::os), json::required("arch", &R::arch),
                           json::required("hostname", &R::hostname),
                           json::required("total_memory_mb", &R::total_memory_mb),
                           json::required("available_memory_mb", &R::available_memory_mb));
}

// Whole MiB, rounded down.
constexpr std::uint64_t bytes_to_mib(std::uint64_t bytes) { return bytes >> 20; }

SystemInfo make_system_info(std::string os, std::string arch, std::optional<std::string> hostname,
                            std::uint64_t total_bytes, std::uint64_t available_bytes);

// Queries the system afresh on every call.
SystemInfo collect_system_info();

std::string serialize_system_info(const SystemInfo& info);

}  // namespace tarnwick
