/*
 * Gathers the platform's readings into one record and writes it as JSON. Querying is kept apart
 * from conversion, so make_system_info gives the same record for the same figures on any machine.
 */
#include "app/system_info.hpp"

#include "json/write.hpp"
#include "platform/system_figures.hpp"

namespace tarnwick {

SystemInfo make_system_info(std::string os, std::string arch, std::optional<std::string> hostname,
                            std::uint64_t total_bytes, std::uint64_t available_bytes) {
    // 3,145,727 bytes, one short of 3 MiB, give 2.
    return {std::move(os), std::move(arch), hostname.value_or("unknown"), bytes_to_mib(total_bytes),
            bytes_to_mib(available_bytes)};
}

SystemInfo collect_system_info() {
    const auto memory = platform::physical_memory();
    return make_system_info(std::string(platform::build_os_name), std::string(platform::build_architecture),
                            platform::host_name(), memory.total_bytes, memory.available_bytes);
}

std::string serialize_system_info(const SystemInfo& info) { return json::to_json_compact(info); }

}  // namespace tarnwick
