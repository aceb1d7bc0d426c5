// A cold modpack install against loopback fakes of Modrinth: a pack of about 150 files (jars of
// 100 KB to 5 MB and a few overrides) generated at run time. Runs are interleaved and repeated;
// each row prints min / median / max, and each target compares medians:
//   cold   install_modpack into an empty data folder, beside the archive and the same pack files
//          fetched by a plain libcurl loop over one reused connection that writes and hashes
//          (SHA-512) the files, as the install does (target at least 0.8x), and by a plain libcurl
//          multi loop with 8 transfers in flight that writes the files (target at least 1.0x with
//          --delay-ms 3, for example with --files 200 --min-kb 20 --max-kb 420);
//   rss    peak resident memory of the install in a process of its own, beside 64 MB plus the
//          largest file.
// Options: --files N, --min-kb N, --max-kb N, --overrides N, --delay-ms N (latency before every
//          answer of the fake), --repeats N.
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "fakes/fake_modrinth.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/mrpack_builder.hpp"
#include "json/write.hpp"
#include "modpack/install_command.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using bench::Clock;
using bench::print_row;
using bench::Samples;
using bench::seconds_since;

struct Options {
    std::size_t files = 145;
    std::size_t min_kb = 100;
    std::size_t max_kb = 5 * 1024;
    std::size_t overrides = 5;
    int delay_ms = 0;
    int repeats = 3;
};

Options parse_options(int argc, char** argv) {
    Options options;
    bench::read_number_options(argc, argv, [&](const std::string& name, std::size_t value) {
        if (name == "--files") options.files = value;
        else if (name == "--min-kb") options.min_kb = value;
        else if (name == "--max-kb") options.max_kb = std::max<std::size_t>(value, 1);
        else if (name == "--overrides") options.overrides = value;
        else if (name == "--delay-ms") options.delay_ms = static_cast<int>(value);
        else if (name == "--repeats") options.repeats = std::max(static_cast<int>(value), 1);
    });
    return options;
}

Result<modpack::ModpackInstallResult> install(const std::string& api_base, const fs::path& data, const fs::path& tmp) {
    Settings settings;
    settings.modrinthApiBase = api_base;
    settings.dataDir = data.string();
    modpack::InstallOptions options;
    fs::create_directories(tmp);
    options.temporary_root = tmp;
    return modpack::install_modpack(settings, EventSink{}, "bench-pack", "bench.1", options);
}

// The child of the memory measurement: one cold install, then its peak RSS in KB on stdout.
int cold_install_child(const std::string& api_base, const std::string& data, const std::string& tmp) {
    auto installed = install(api_base, data, tmp);
    if (!installed) {
        std::fprintf(stderr, "cold install failed: %s\n", installed.error().c_str());
        return 1;
    }
    std::printf("%zu\n", bench::peak_rss_kb());
    return 0;
}

std::optional<std::size_t> measure_cold_rss(const std::string& api_base, const fs::path& data, const fs::path& tmp) {
    return bench::run_child_for_number(
        {"bench_modpack_install", "--cold-rss-child", api_base, data.string(), tmp.string()});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--cold-rss-child") == 0)
        return cold_install_child(argv[2], argv[3], argv[4]);
    const Options options = parse_options(argc, argv);

    testing::FakeServer server;
    testing::FakeModrinth modrinth(server);
    const auto generating = Clock::now();
    std::vector<nlohmann::json> entries;
    std::vector<std::string> urls;
    std::size_t pack_bytes = 0;
    std::size_t largest = 0;
    const std::size_t span = options.max_kb > options.min_kb ? options.max_kb - options.min_kb : 0;
    for (std::size_t i = 0; i < options.files; ++i) {
        // Sizes spread evenly over the range, in a scrambled order.
        const std::size_t kb = options.min_kb +
                               (options.files > 1 ? (i * 61 % options.files) * span / (options.files - 1) : 0);
        const auto body = testing::fake_bytes(kb * 1024, static_cast<unsigned>(i + 1));
        const auto path = fmt::format("/data/P{:03}/versions/v1/mod-{:03}.jar", i, i);
        urls.push_back(modrinth.host(path, body));
        entries.push_back(testing::pack_file(fmt::format("mods/mod-{:03}.jar", i), urls.back(), body));
        pack_bytes += body.size();
        largest = std::max(largest, body.size());
    }
    testing::MrpackBuilder archive;
    archive.index(json::to_json_compact(testing::pack_index("Bench Pack", entries)));
    for (std::size_t i = 0; i < options.overrides; ++i) {
        archive.file(fmt::format("overrides/config/setting-{}.toml", i), testing::fake_bytes(20 * 1024, 1000 + i));
    }
    const auto archive_bytes = archive.bytes();
    urls.insert(urls.begin(), modrinth.publish("bench-pack", "Bench Pack", archive_bytes));
    std::printf("generated: %zu pack files of %zu-%zu KB and %zu overrides, %.1f MB in all, in %.1f s\n", options.files,
                options.min_kb, options.max_kb, options.overrides, (pack_bytes + archive_bytes.size()) / 1e6,
                seconds_since(generating));

    const std::chrono::milliseconds delay(options.delay_ms);
    server.set_answer_delay(delay);
    std::printf("latency before every answer: %d ms; %d interleaved runs of each row\n\n", options.delay_ms,
                options.repeats);

    testing::TempDir temp;
    const double cold_bytes = static_cast<double>(pack_bytes + archive_bytes.size());
    Samples cold, single, multi;
    std::size_t cold_requests = 0, cold_connections = 0, single_bytes = 0, multi_bytes = 0;
    for (int round = 0; round < options.repeats; ++round) {
        const auto data = temp.path() / fmt::format("cold-{}", round);
        const auto requests_before = server.requests().size();
        const auto connections_before = server.connection_count();
        const auto start = Clock::now();
        auto installed = install(modrinth.api_base(), data, temp.path() / "tmp");
        cold.add(seconds_since(start));
        if (!installed) {
            std::fprintf(stderr, "cold install failed: %s\n", installed.error().c_str());
            return 1;
        }
        cold_requests = server.requests().size() - requests_before;
        cold_connections = server.connection_count() - connections_before;
        fs::remove_all(data);

        const auto single_folder = temp.path() / "single";
        single.add(bench::plain_curl_loop(urls, single_folder, single_bytes, DigestAlgorithm::sha512));
        fs::remove_all(single_folder);
        const auto multi_folder = temp.path() / "multi";
        multi.add(bench::plain_curl_multi(urls, multi_folder, 8, multi_bytes));
        fs::remove_all(multi_folder);
    }
    print_row("cold install", cold,
              fmt::format("{:.1f} MB/s, {} requests, {} connections", cold_bytes / cold.median() / 1e6, cold_requests,
                          cold_connections)
                  .c_str());
    print_row("libcurl, 1 connection", single,
              fmt::format("{:.1f} MB/s, files written and hashed", single_bytes / single.median() / 1e6).c_str());
    print_row("libcurl multi, 8", multi,
              fmt::format("{:.1f} MB/s, files written", multi_bytes / multi.median() / 1e6).c_str());
    bench::print_ratio("cold speed vs 1-connection loop:", single.median() / cold.median(), "target at least 0.8x");
    bench::print_ratio("cold speed vs 8-transfer multi loop:", multi.median() / cold.median(),
                       "target at least 1.0x with --delay-ms 3");
    std::printf("\n");

    const auto rss = measure_cold_rss(modrinth.api_base(), temp.path() / "rss", temp.path() / "tmp-rss");
    const double limit_mb = 64.0 + static_cast<double>(largest) / (1024.0 * 1024.0);
    if (rss) {
        std::printf("cold install peak RSS: %.1f MB (limit 64 MB + largest file = %.1f MB)\n", *rss / 1024.0, limit_mb);
    } else {
        std::printf("cold install peak RSS: not measured (the child failed)\n");
    }
    return 0;
}
