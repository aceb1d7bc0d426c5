/*
 * Checks the figures gathered about the machine: build constants, memory and host name. The
 * parsers for meminfo text and for the host name buffer are fed fixed input, so edge cases do not
 * depend on the machine. The calls that ask the real system are tested only for what holds on any
 * working one.
 */
#include <gtest/gtest.h>

#include "platform/linux/meminfo.hpp"
#include "platform/system_figures.hpp"

namespace tarnwick::platform {
namespace {

TEST(SystemFigures, BuildConstantsNameThisBuild) {
    // On an architecture other than the two below, this is the only check that remains.
    EXPECT_EQ(build_os_name, "linux");
#if defined(__x86_64__)
    EXPECT_EQ(build_architecture, "x86_64");
#elif defined(__aarch64__)
    EXPECT_EQ(build_architecture, "aarch64");
#endif
}

TEST(SystemFigures, MeminfoTable) {
    struct Case {
        const char* name;
        std::string text;
        std::uint64_t total, available;
    };
    // Both figures must be readable or both become 0, so a bad MemTotal also discards a good
    // MemAvailable. The largest value is 2^54 - 1 kB: times 1024 it gives 2^64 - 1024, which fits
    // in 64 bits, while one kB more gives 2^64 and is refused. A real 0 kB therefore looks the
    // same as a failure.
    const Case cases[] = {
        {"kernel layout", "MemTotal:       16318020 kB\nMemFree:         1234567 kB\nMemAvailable:    8000000 kB\n",
         16318020ull * 1024, 8000000ull * 1024},
        {"order does not matter", "MemAvailable: 2 kB\nMemTotal: 3 kB\n", 3 * 1024, 2 * 1024},
        {"tabs and no blank after the colon", "MemTotal:\t\t7 kB\nMemAvailable:5 kB", 7 * 1024, 5 * 1024},
        {"trailing blanks and CRLF", "MemTotal: 7 kB  \r\nMemAvailable: 5 kB\r\n", 7 * 1024, 5 * 1024},
        {"zero is a value", "MemTotal: 0 kB\nMemAvailable: 0 kB\n", 0, 0},
        {"first occurrence counts", "MemTotal: 1 kB\nMemTotal: 9 kB\nMemAvailable: 1 kB\n", 1024, 1024},
        {"largest that fits", "MemTotal: 18014398509481983 kB\nMemAvailable: 1 kB\n", 18014398509481983ull * 1024,
         1024},
        {"bytes overflow 64 bits", "MemTotal: 18014398509481984 kB\nMemAvailable: 1 kB\n", 0, 0},
        {"digits overflow 64 bits", "MemTotal: 99999999999999999999999 kB\nMemAvailable: 1 kB\n", 0, 0},
        {"no MemAvailable (old kernel)", "MemTotal: 7 kB\nMemFree: 5 kB\n", 0, 0},
        {"no MemTotal", "MemAvailable: 5 kB\n", 0, 0},
        {"empty", "", 0, 0},
        {"no unit", "MemTotal: 7\nMemAvailable: 5 kB\n", 0, 0},
        {"other unit", "MemTotal: 7 MB\nMemAvailable: 5 kB\n", 0, 0},
        {"negative", "MemTotal: -7 kB\nMemAvailable: 5 kB\n", 0, 0},
        {"junk after unit", "MemTotal: 7 kB x\nMemAvailable: 5 kB\n", 0, 0},
        {"similar names ignored", "MemTotalX: 1 kB\nSwapTotal: 2 kB\nMemTotal: 7 kB\nMemAvailable: 5 kB\n", 7 * 1024,
         5 * 1024},
    };
    for (const auto& c : cases) {
        auto figures = parse_meminfo(c.text);
        EXPECT_EQ(figures.total_bytes, c.total) << c.name;
        EXPECT_EQ(figures.available_bytes, c.available) << c.name;
    }
}

TEST(SystemFigures, RealMemoryIsReadFromTheKernel) {
    auto figures = physical_memory();
    EXPECT_GT(figures.total_bytes, 0u);
    // Holds only if both figures are in the same unit and are not swapped.
    EXPECT_LE(figures.available_bytes, figures.total_bytes);
}

TEST(SystemFigures, HostNameBuffer) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the NUL bytes in the view; built from a plain literal, it would end
    // before the first one and the cut would go untested.
    EXPECT_EQ(host_name_from_buffer("build-01\0\0\0"sv), "build-01");
    EXPECT_EQ(host_name_from_buffer("unterminated"sv), "unterminated");
    // C3 A9 is valid UTF-8 and passes unchanged; a lone FF is not, and the name is refused rather
    // than repaired.
    EXPECT_EQ(host_name_from_buffer("caf\xC3\xA9"sv), "caf\xC3\xA9");
    EXPECT_EQ(host_name_from_buffer("bad\xFFname"sv), std::nullopt);
    // A NUL in first place leaves an empty name, which counts as none, just like an empty buffer.
    EXPECT_EQ(host_name_from_buffer("\0rest"sv), std::nullopt);
    EXPECT_EQ(host_name_from_buffer(""sv), std::nullopt);
}

TEST(SystemFigures, HostNameOfThisMachine) {
    auto name = host_name();
    ASSERT_TRUE(name.has_value());
    EXPECT_FALSE(name->empty());
}

}  // namespace
}  // namespace tarnwick::platform
