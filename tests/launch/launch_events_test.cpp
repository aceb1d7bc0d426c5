#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "launch/launch_events.hpp"

namespace tarnwick::launch {
namespace {

TEST(LaunchInstallProgress, PayloadAndEmission) {
    EXPECT_EQ(
        serialize_launch_install_progress({"s-1", "assets", 25, 4000, "minecraft/sounds/ambient/cave/cave1.ogg"}),
        R"({"sessionId":"s-1","phase":"assets","current":25,"total":4000,"detail":"minecraft/sounds/ambient/cave/cave1.ogg"})");

    std::vector<std::pair<std::string, std::string>> sent;
    EventSink app{[&](std::string_view event, std::string payload) { sent.emplace_back(event, std::move(payload)); }};
    launch_install_progress(app, "séance \"1\"")("libraries", 0, 3, "a\nb");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "launch:install");
    EXPECT_EQ(sent[0].second,
              R"({"sessionId":"séance \"1\"","phase":"libraries","current":0,"total":3,"detail":"a\nb"})");

    // A shell that cannot deliver, or none at all, does not reach the sender.
    EventSink broken{[](std::string_view, std::string) { throw std::runtime_error("window gone"); }};
    emit_launch_install_progress(broken, "s", "manifest", 0, 1, "Fetching version manifest");
    emit_launch_install_progress(EventSink{}, "s", "manifest", 0, 1, "Fetching version manifest");
}

}  // namespace
}  // namespace tarnwick::launch
