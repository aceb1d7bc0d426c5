/*
 * Checks the builder and the serializer of the system information with fixed values, then runs the
 * `system_info` command for real, where only the platform's names and the relation between the
 * numbers can be known beforehand.
 */
#include <gtest/gtest.h>

#include "app/system_info.hpp"
#include "dispatch_support.hpp"
#include "json/read.hpp"

namespace {

using tarnwick::make_system_info;

// Bytes are divided by 1048576 and rounded down: 17095475200 is about 16303.5 MiB and must give
// 16303, and one byte short of a MiB gives 0. The largest value must come through without
// overflowing.
TEST(SystemInfo, MemoryInWholeMiBAndHostNameFallback) {
    struct Case {
        std::uint64_t bytes;
        std::uint64_t mib;
    } cases[] = {{17'095'475'200ull, 16303}, {1'048'575, 0}, {1'048'576, 1}, {0, 0}, {UINT64_MAX, UINT64_MAX >> 20}};
    for (const auto& c : cases) {
        auto info = make_system_info("windows", "x86_64", "host", c.bytes, c.bytes);
        EXPECT_EQ(info.total_memory_mb, c.mib) << c.bytes;
        EXPECT_EQ(info.available_memory_mb, c.mib) << c.bytes;
    }
    EXPECT_EQ(make_system_info("windows", "x86_64", std::nullopt, 0, 0).hostname, "unknown");
}

TEST(SystemInfo, AnswerHasFiveKeysInOrder) {
    EXPECT_EQ(tarnwick::serialize_system_info(make_system_info("windows", "x86_64", "pc", 17'095'475'200ull, 1 << 21)),
              R"({"os":"windows","arch":"x86_64","hostname":"pc","total_memory_mb":16303,"available_memory_mb":2})");
}

TEST(SystemInfo, TheCommandReportsThisMachine) {
    tarnwick::Settings settings;
    auto outcome = tarnwick::testing::call_command(settings, "system_info");
    ASSERT_TRUE(outcome.ok) << outcome.text;
    auto value = tarnwick::json::parse_json_value(outcome.text).value();
    EXPECT_EQ(value["os"], "linux");
    EXPECT_EQ(value["arch"], "x86_64");
    EXPECT_FALSE(value["hostname"].get<std::string>().empty());
    EXPECT_GT(value["total_memory_mb"].get<std::uint64_t>(), 0u);
    // The amounts differ from machine to machine, so only their order is checked.
    EXPECT_LE(value["available_memory_mb"].get<std::uint64_t>(), value["total_memory_mb"].get<std::uint64_t>());
}

}  // namespace
