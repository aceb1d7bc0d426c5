// From the launch_instance call to the game's first console line on a warm cache, beside its
// parts: the base game's warm-cache check alone and a bare JVM start of the same game. The
// launch's own share is the first figure less the other two.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "game/vanilla_install.hpp"
#include "launch/game_sessions.hpp"
#include "launch/launch_pipeline.hpp"
#include "launch/event_recorder.hpp"
#include "launch/launch_services.hpp"
#include "platform/child_process.hpp"

namespace {

using namespace tarnwick;
using namespace tarnwick::testing;
using Clock = std::chrono::steady_clock;

struct Fixture {
    FakeServer server;
    TempDir data;
    LaunchServices services{server, data.path()};
    Settings settings = services.start();
    std::filesystem::path instance = services.make_instance("Bench", R"({"minecraft":"1.20.1"})");
    std::filesystem::path fabric_instance =
        services.make_instance("BenchFabric", R"({"minecraft":"1.20.1","fabric":"0.15.11"})");
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

void wait_for_games() {
    while (launch::running_game_session_count() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void launch_to_first_line(benchmark::State& state, const std::filesystem::path& instance) {
    auto& f = fixture();
    int run = 0;
    for (auto _ : state) {
        EventRecorder recorder;
        launch::LaunchOptions options;
        options.sessionId = "bench." + std::to_string(run++);
        options.instancePath = instance.string();
        options.ramMb = 512;
        const auto start = Clock::now();
        auto result = launch::launch_instance(f.settings, recorder.handle(), options);
        if (!result) {
            state.SkipWithError(result.error().c_str());
            return;
        }
        recorder.wait_for([&](const RecordedEvent& event) {
            return event.name == "launch:line" && event.value.value("kind", "") == "stdout";
        });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        wait_for_games();
    }
}

void BM_LaunchToFirstLine(benchmark::State& state) { launch_to_first_line(state, fixture().instance); }
void BM_FabricLaunchToFirstLine(benchmark::State& state) { launch_to_first_line(state, fixture().fabric_instance); }

// The base game as a launch installs it: its own client, no progress listener.
Result<game::LaunchPlan> warm_install(const Settings& settings) {
    auto client = net::build_install_http_client(settings);
    if (!client) return fail(client.error());
    return game::ensure_vanilla_installed(*client, settings, kGameVersion, {});
}

void BM_WarmBaseGame(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto plan = warm_install(f.settings);
        if (!plan) state.SkipWithError(plan.error().c_str());
        benchmark::DoNotOptimize(plan);
    }
}

void BM_BareJvmToFirstLine(benchmark::State& state) {
    const auto& jars = game_jars();
    TempDir folder;
    write_file(folder.path() / "mode.txt", "0");
    for (auto _ : state) {
        const auto start = Clock::now();
        auto child = platform::start_child(
            {"java", {"-cp", jars.client.string() + ":" + jars.library.string(), kGameMainClass}, folder.path()});
        if (!child) {
            state.SkipWithError(child.error().c_str());
            return;
        }
        platform::PipeLineReader reader{child->stdout_pipe.get()};
        auto line = platform::read_line(reader);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        benchmark::DoNotOptimize(line);
        while (platform::read_line(reader)) {
        }
        (void)platform::wait_child(*child);
    }
}

// Fills the cache once so every measured run is a warm one.
void warm_up() {
    auto& f = fixture();
    auto plan = warm_install(f.settings);
    if (!plan) std::fprintf(stderr, "warm-up failed: %s\n", plan.error().c_str());
}

}  // namespace

BENCHMARK(BM_WarmBaseGame)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_BareJvmToFirstLine)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_LaunchToFirstLine)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_FabricLaunchToFirstLine)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    warm_up();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
