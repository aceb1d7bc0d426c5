// A cancel reaches the install's Modrinth metadata requests as it reaches the archive and the
// pack files: a versions or project answer that never comes does not hold back its answer.
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "json/write.hpp"
#include "modpack/job_control.hpp"
#include "modpack_support.hpp"

namespace tarnwick::modpack {
namespace {

using namespace tarnwick::testing;

struct MetadataCancel : ::testing::Test, ModpackFixture {};

TEST_F(MetadataCancel, ACancelEndsAStalledVersionsOrProjectRequest) {
    options.deadline = std::chrono::seconds(120);  // far past the patience below
    const auto archive = MrpackBuilder().index(json::to_json_compact(pack_index("Held", {}))).bytes();
    struct Case {
        std::string slug;
        bool versions_held;  // else the project answer is held
    };
    for (const auto& c : {Case{"held-versions", true}, Case{"held-project", false}}) {
        const auto gate = std::make_shared<FakeGate>();
        HeldAnswers held;
        (c.versions_held ? held.versions : held.project) = gate;
        modrinth.publish(c.slug, "Held", archive, {}, held);
        const auto held_path = "/v2/project/" + c.slug + (c.versions_held ? "/version" : "");

        auto running = std::async(std::launch::async, [&] { return install(c.slug, c.slug); });
        while (server.hits(held_path) == 0 &&
               running.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        }
        ASSERT_TRUE(cancel_install(c.slug).has_value());
        const bool answered = running.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
        EXPECT_TRUE(answered) << c.slug << ": the cancel waited for the request";
        EXPECT_FALSE(gate->is_open());
        gate->open();  // a request still held must not keep the wait below going
        const auto result = running.get();
        ASSERT_FALSE(result.has_value()) << c.slug;
        EXPECT_EQ(result.error(), "cancelled") << c.slug;
        EXPECT_EQ(payloads(c.slug).back(), R"({"jobId":")" + c.slug + R"(","phase":"cancelled"})");
        EXPECT_EQ(server.hits("/data/" + c.slug + "/pack.mrpack"), 0u);
        EXPECT_FALSE(is_job_cancelled(c.slug));
    }
    std::error_code missing;
    EXPECT_TRUE(std::filesystem::is_empty(root, missing) || missing);
}

}  // namespace
}  // namespace tarnwick::modpack
