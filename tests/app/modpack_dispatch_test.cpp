// The modpack commands as the page reaches them: through the dispatcher, with the install's
// final event before its answer.
#include <condition_variable>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "modpack/job_control.hpp"
#include "modpack/modpack_support.hpp"

namespace tarnwick::modpack {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace tarnwick::testing;

// The published pack lists one mod file in its index and carries one file under `overrides/`; the
// two counts of 1 in the install's answer come from here. The mod is also hosted on the fake
// server, because the index names it only by URL.
struct ModpackDispatch : ::testing::Test, ModpackFixture {
    ModpackDispatch() {
        // The dispatcher keeps the archive in the system's temporary folder.
        ::setenv("TMPDIR", tmp.c_str(), 1);
        const std::string jar = fake_bytes(64 * 1024, 5);
        const auto url = modrinth.host("/data/p/mods/a.jar", jar);
        modrinth.publish("pack", "Pack",
                         MrpackBuilder()
                             .index(json::to_json_compact(pack_index("Pack", {pack_file("mods/a.jar", url, jar)})))
                             .file("overrides/options.txt", "fov:70")
                             .bytes());
    }
    ~ModpackDispatch() override { ::unsetenv("TMPDIR"); }
};

TEST_F(ModpackDispatch, TheDispatcherSendsTheFinalEventBeforeTheAnswer) {
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<std::string> seen;
    // Runs one command through to its answer. Events and the answer are appended to the same list
    // under the same mutex, so their order in `seen` is the order in which they were sent.
    auto call = [&](std::string name, std::string args) {
        CommandCall call;
        call.name = std::move(name);
        call.payload.value = json::parse_json_value(args).value();
        call.app = EventSink{[&](std::string_view, std::string payload) {
            const std::lock_guard lock(mutex);
            seen.push_back(payload);
        }};
        call.responder = Responder([&](bool ok, std::string text) {
            const std::lock_guard lock(mutex);
            seen.push_back((ok ? "ok " : "err ") + text);
            answered.notify_all();
        });
        ASSERT_TRUE(dispatch_command(settings, std::move(call)));
        std::unique_lock lock(mutex);
        // An answer starts with "ok " or "err ", which no JSON event does. A timeout is not
        // reported here: the checks on `seen` after the call fail instead.
        answered.wait_for(lock, std::chrono::seconds(60), [&] {
            return !seen.empty() && (seen.back().starts_with("ok ") || seen.back().starts_with("err "));
        });
    };
    call("install_modpack", R"({"slug":"pack","jobId":"d1","app":"ignored"})");
    ASSERT_GE(seen.size(), 2u);
    // The last entry but one, so nothing may come between the final event and the answer.
    EXPECT_EQ(seen[seen.size() - 2], R"({"jobId":"d1","phase":"done"})");
    EXPECT_THAT(seen.back(), HasSubstr(R"("packName":"Pack","modsInstalled":1,"overridesExtracted":1)"));
    // Without this the wait in the next call would find the old "ok " answer and return at once.
    seen.clear();
    call("cancel_install", R"({"jobId":"never-started"})");
    EXPECT_THAT(seen, ElementsAre("ok null"));
    // The mark is kept by job id alone and outlives the command, so the test takes it away again.
    EXPECT_TRUE(is_job_cancelled("never-started"));
    clear_job_cancel("never-started");
}

}  // namespace
}  // namespace tarnwick::modpack
