#include <gtest/gtest.h>

#include "pending_events.hpp"

namespace tarnwick::tools {
namespace {

nlohmann::json line_event(int number) { return {{"sessionId", "s1"}, {"line", "line " + std::to_string(number)}}; }

TEST(PendingEvents, HoldsOnlyWhatAWaitCanStillMatch) {
    PendingEvents pending;
    pending.add("launch:lifecycle", {{"sessionId", "s1"}, {"status", "started"}}, 40);
    pending.add("launch:line", line_event(1), 30);
    EXPECT_FALSE(pending.take("launch:lifecycle", {{"status", "killed"}}));
    EXPECT_TRUE(pending.take("launch:lifecycle", {{"sessionId", "s1"}, {"status", "started"}}));
    // A matched event is used up; the others stay for later waits.
    EXPECT_FALSE(pending.take("launch:lifecycle", {{"status", "started"}}));
    EXPECT_EQ(pending.size(), 1u);

    // A long session: only the newest events are held, by count and by payload size.
    for (int number = 0; number < 3 * static_cast<int>(PendingEvents::kMaxEvents); ++number) {
        pending.add("launch:line", line_event(number), 30);
    }
    EXPECT_EQ(pending.size(), PendingEvents::kMaxEvents);
    EXPECT_FALSE(pending.take("launch:line", line_event(1)));
    EXPECT_TRUE(pending.take("launch:line", line_event(3 * PendingEvents::kMaxEvents - 1)));
    pending.add("launch:line", line_event(-1), PendingEvents::kMaxPayloadBytes);
    EXPECT_EQ(pending.size(), 1u);

    // Once the input has ended nothing is held at all.
    pending.stop_keeping();
    for (int number = 0; number < 100; ++number) pending.add("launch:line", line_event(number), 30);
    EXPECT_EQ(pending.size(), 0u);
}

}  // namespace
}  // namespace tarnwick::tools
