// From the launch_instance call to the game's first console line on a warm cache, beside its
// parts: the base game's warm-cache check alone and a bare JVM start of the same game with the
// same class path. The launch's own share is the launch less the bare JVM start. Two versions:
// the small test game (one library, no assets) and a real-size one (by default 300 more
// libraries and 4,000 asset objects). Runs are interleaved and repeated; each row prints
// min / median / max. Target: the real-size launch adds less than 30 ms of its own beyond the JVM.
// Options: --libraries N, --assets N, --repeats N.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "game/vanilla_install.hpp"
#include "launch/event_recorder.hpp"
#include "launch/game_sessions.hpp"
#include "launch/launch_pipeline.hpp"
#include "launch/launch_services.hpp"
#include "platform/child_process.hpp"

namespace {

using namespace tarnwick;
using namespace tarnwick::testing;
using bench::Clock;
using bench::print_row;
using bench::Samples;
using bench::seconds_since;

struct Options {
    std::size_t libraries = 300;
    std::size_t assets = 4000;
    int repeats = 10;
};

Options parse_options(int argc, char** argv) {
    Options options;
    bench::read_number_options(argc, argv, [&](const std::string& name, std::size_t value) {
        if (name == "--libraries") options.libraries = value;
        else if (name == "--assets") options.assets = value;
        else if (name == "--repeats") options.repeats = std::max(1, static_cast<int>(value));
    });
    return options;
}

// One served game version with its own data folder and instances.
struct Setup {
    FakeServer server;
    TempDir data;
    LaunchServices services{server, data.path()};
    Settings settings;
    std::filesystem::path instance;
    std::filesystem::path fabric_instance;
    explicit Setup(const LaunchVersionSize& size) : settings(services.start(size)) {
        instance = services.make_instance("Bench", R"({"minecraft":"1.20.1"})");
        fabric_instance = services.make_instance("BenchFabric", R"({"minecraft":"1.20.1","fabric":"0.15.11"})");
    }
};

void wait_for_games() {
    while (launch::running_game_session_count() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Seconds from the call to the game's first standard-output line; none when the launch fails.
std::optional<double> launch_to_first_line(const Settings& settings, const std::filesystem::path& instance,
                                           const std::string& session) {
    EventRecorder recorder;
    launch::LaunchOptions options;
    options.sessionId = session;
    options.instancePath = instance.string();
    options.ramMb = 512;
    const auto start = Clock::now();
    auto result = launch::launch_instance(settings, recorder.sink(), options);
    if (!result) {
        std::fprintf(stderr, "launch failed: %s\n", result.error().c_str());
        return std::nullopt;
    }
    recorder.wait_for([&](const RecordedEvent& event) {
        return event.name == "launch:line" && event.value.value("kind", "") == "stdout";
    });
    const double elapsed = seconds_since(start);
    wait_for_games();
    return elapsed;
}

// The base game as a launch installs it: its own client, no progress listener.
Result<game::LaunchPlan> warm_install(const Settings& settings) {
    auto client = net::build_install_http_client(settings);
    if (!client) return fail(client.error());
    return game::ensure_vanilla_installed(*client, settings, kGameVersion, {});
}

// The same game started by hand with the launch's class path, to its first line.
std::optional<double> bare_jvm_to_first_line(const std::string& classpath, const std::filesystem::path& folder) {
    const auto start = Clock::now();
    auto child = platform::start_child({"java", {"-cp", classpath, kGameMainClass}, folder});
    if (!child) {
        std::fprintf(stderr, "java failed: %s\n", child.error().c_str());
        return std::nullopt;
    }
    platform::PipeLineReader reader{child->stdout_pipe.get()};
    auto line = platform::read_line(reader);
    const double elapsed = seconds_since(start);
    while (platform::read_line(reader)) {
    }
    (void)platform::wait_child(*child);
    if (!line) return std::nullopt;
    return elapsed;
}

std::string classpath_of(const game::LaunchPlan& plan) {
    std::string text;
    for (const auto& path : plan.classpath) text += (text.empty() ? "" : ":") + path.string();
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_options(argc, argv);
    Setup small({});
    Setup real({.extra_libraries = options.libraries, .asset_objects = options.assets});

    // Fill both caches once so every measured run is a warm one.
    auto small_plan = warm_install(small.settings);
    auto real_plan = warm_install(real.settings);
    if (!small_plan || !real_plan) {
        std::fprintf(stderr, "warm-up failed: %s\n", (!small_plan ? small_plan : real_plan).error().c_str());
        return 1;
    }
    const auto small_classpath = classpath_of(*small_plan);
    const auto real_classpath = classpath_of(*real_plan);
    TempDir folder;
    write_file(folder.path() / "mode.txt", "0");
    std::printf("real-size version: %zu libraries, %zu asset objects; %d interleaved runs of each row\n\n",
                real_plan->classpath.size() - 1, options.assets, options.repeats);

    Samples small_check, real_check, small_jvm, real_jvm, small_launch, real_launch, fabric_launch;
    for (int round = 0; round < options.repeats; ++round) {
        auto start = Clock::now();
        if (!warm_install(small.settings)) return 1;
        small_check.add(seconds_since(start));
        start = Clock::now();
        if (!warm_install(real.settings)) return 1;
        real_check.add(seconds_since(start));

        const auto small_bare = bare_jvm_to_first_line(small_classpath, folder.path());
        const auto real_bare = bare_jvm_to_first_line(real_classpath, folder.path());
        const auto small_run = launch_to_first_line(small.settings, small.instance, fmt::format("small.{}", round));
        const auto real_run = launch_to_first_line(real.settings, real.instance, fmt::format("real.{}", round));
        const auto fabric_run = launch_to_first_line(small.settings, small.fabric_instance,
                                                     fmt::format("fabric.{}", round));
        if (!small_bare || !real_bare || !small_run || !real_run || !fabric_run) return 1;
        small_jvm.add(*small_bare);
        real_jvm.add(*real_bare);
        small_launch.add(*small_run);
        real_launch.add(*real_run);
        fabric_launch.add(*fabric_run);
    }
    print_row("warm check, small", small_check);
    print_row("warm check, real-size", real_check);
    print_row("bare JVM, small", small_jvm);
    print_row("bare JVM, real-size", real_jvm, "the same class path as the launch");
    print_row("launch, small", small_launch);
    print_row("launch, real-size", real_launch);
    print_row("launch, Fabric", fabric_launch, "small version");
    std::printf("  %-40s %6.1f ms\n",
                "small launch beyond the JVM start:", (small_launch.median() - small_jvm.median()) * 1e3);
    std::printf("  %-40s %6.1f ms  (target under 30 ms)\n",
                "real-size launch beyond the JVM start:", (real_launch.median() - real_jvm.median()) * 1e3);
    return 0;
}
