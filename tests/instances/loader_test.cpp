/*
 * Checks how one mod loader is picked from a pack that names several, both by the order used for
 * its label and by the order used for launching, with plain values and no disk or network.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "instances/loader.hpp"

namespace tarnwick::instances {
namespace {

TEST(LoaderLabel, FirstPresentInFixedOrder) {
    using O = std::optional<std::string>;
    struct Case {
        O forge, neoforge, fabric, quilt, label;
    };
    // An empty version still counts as present, so the third row gives "forge " with its trailing
    // space, while the last row names nothing and gives no label.
    const std::vector<Case> cases = {
        {"47.2.0", {}, "0.15.0", {}, "forge 47.2.0"},
        {{}, {}, {}, "0.26.0", "quilt 0.26.0"},
        {"", {}, {}, {}, "forge "},
        {{}, "21.1.77", "0.16.9", "0.26.0", "neoforge 21.1.77"},
        {{}, {}, "0.16.9", "0.26.0", "fabric 0.16.9"},
        {{}, {}, {}, {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(loader_label(LoaderVersions{c.forge, c.neoforge, c.fabric, c.quilt}), c.label);
}

// The launch layers another loader than the label names when a pack names several.
TEST(LoaderChoice, LaunchOrderPutsFabricFirst) {
    const LoaderVersions all{"47.2.0", "21.1.77", "0.16.9", "0.26.0"};
    const auto launched = first_loader(all, kLaunchLoaderOrder);
    ASSERT_TRUE(launched);
    EXPECT_EQ(launched->kind, LoaderKind::fabric);
    EXPECT_EQ(loader_label(all), "forge 47.2.0");

    // With fabric absent the launch order falls to forge, ahead of neoforge and quilt.
    const auto forge_first = first_loader({"47.2.0", "21.1.77", {}, "0.26.0"}, kLaunchLoaderOrder);
    ASSERT_TRUE(forge_first);
    EXPECT_EQ(forge_first->kind, LoaderKind::forge);
    EXPECT_EQ(forge_first->version, "47.2.0");
    EXPECT_FALSE(first_loader({}, kLaunchLoaderOrder));

    // Each kind must survive the trip to its key and back; the lookup is case-sensitive.
    for (const auto kind : kLabelLoaderOrder) EXPECT_EQ(loader_kind_from_key(loader_key(kind)), kind);
    EXPECT_FALSE(loader_kind_from_key("vanilla"));
    EXPECT_FALSE(loader_kind_from_key("Fabric"));
}

}  // namespace
}  // namespace tarnwick::instances
