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
    const std::vector<Case> cases = {
        {"47.2.0", {}, "0.15.0", {}, "forge 47.2.0"},
        {{}, {}, {}, "0.26.0", "quilt 0.26.0"},
        {"", {}, {}, {}, "forge "},
        {{}, "21.1.77", "0.16.9", "0.26.0", "neoforge 21.1.77"},
        {{}, {}, "0.16.9", "0.26.0", "fabric 0.16.9"},
        {{}, {}, {}, {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(loader_label(LoaderVersions{c.forge, c.neoforge, c.fabric, c.quilt}), c.label);
}

// The launch layers the loader the label names, also when a pack names several.
TEST(LoaderChoice, TheLaunchTakesTheLoaderTheLabelNames) {
    const LoaderVersions all{"47.2.0", "21.1.77", "0.16.9", "0.26.0"};
    const auto launched = first_loader(all);
    ASSERT_TRUE(launched);
    EXPECT_EQ(launched->kind, LoaderKind::forge);
    EXPECT_EQ(launched->version, "47.2.0");
    EXPECT_EQ(loader_label(all), loader_label(*launched));

    const auto fabric = first_loader({{}, {}, "0.16.9", "0.26.0"});
    ASSERT_TRUE(fabric);
    EXPECT_EQ(fabric->kind, LoaderKind::fabric);
    EXPECT_FALSE(first_loader({}));

    for (const auto kind : kLoaderOrder) EXPECT_EQ(loader_kind_from_key(loader_key(kind)), kind);
    EXPECT_FALSE(loader_kind_from_key("vanilla"));
    EXPECT_FALSE(loader_kind_from_key("Fabric"));
}

}  // namespace
}  // namespace tarnwick::instances
