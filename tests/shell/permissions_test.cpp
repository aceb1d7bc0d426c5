/*
 * Pins down what the page may ask of the shell: which plugin commands are granted, which links may
 * be opened, and the exact text of each refusal. The command table is checked as a whole by counts
 * per area, then both rules are tried on single keys and URLs.
 */
#include <gtest/gtest.h>

#include <map>

#include "shell/link_opener.hpp"
#include "shell/permissions.hpp"

namespace {

using namespace tarnwick::shell;

TEST(Permissions, TableHoldsTheGrantedSetsByArea) {
    std::map<std::string, int> per_area;
    for (const auto key : granted_plugin_commands()) {
        ASSERT_TRUE(key.starts_with("plugin:")) << key;
        const auto bar = key.find('|');
        ASSERT_NE(bar, std::string_view::npos) << key;
        // The prefix "plugin:" is 7 characters long. In plugin:window|close the bar is at 13, so 6
        // characters from 7 give window.
        per_area[std::string(key.substr(7, bar - 7))] += 1;
    }
    // A new area, a lost one or a changed count fails here, but one name swapped for another
    // within an area does not; a deliberate change to the table needs its count updated.
    const std::map<std::string, int> expected{{"app", 8},    {"event", 4},   {"image", 5},     {"menu", 22},
                                              {"opener", 2}, {"path", 8},    {"resources", 1}, {"secrets", 2},
                                              {"tray", 12},  {"webview", 4}, {"window", 31}};
    EXPECT_EQ(per_area, expected);
}

TEST(Permissions, GrantsThePageCallsAndRefusesTheRest) {
    struct Case {
        const char* key;
        bool granted;
    };
    // Keys match exactly: a capital letter or a trailing space is enough to be refused.
    const Case cases[] = {
        {"plugin:event|listen", true},
        {"plugin:event|unlisten", true},
        {"plugin:window|minimize", true},
        {"plugin:window|toggle_maximize", true},
        {"plugin:window|close", true},
        {"plugin:opener|open_url", true},
        {"plugin:opener|reveal_item_in_dir", true},
        {"plugin:secrets|protect", true},
        {"plugin:secrets|unprotect", true},
        {"plugin:window|set_title", false},
        {"plugin:window|start_dragging", false},
        {"plugin:window|maximize", false},
        {"plugin:window|set_size", false},
        {"plugin:window|destroy", false},
        {"plugin:opener|open_path", false},
        {"plugin:window|Close", false},
        {"plugin:window|close ", false},
        {"plugin:test|emit", false},
        {"install_modpack", false},
    };
    for (const auto& c : cases) EXPECT_EQ(plugin_command_granted(c.key), c.granted) << c.key;
    EXPECT_EQ(plugin_not_allowed_text("plugin:window|set_title"), "Command plugin:window|set_title not allowed by ACL");
}

TEST(LinkOpener, OpensOnlyTheFourSchemes) {
    struct Case {
        const char* url;
        bool allowed;
    };
    // The scheme may be in capitals, but https needs its two slashes, while mailto and tel go
    // without. A space or line break refuses the whole URL.
    const Case cases[] = {
        {"https://modrinth.com/modpack/x", true},
        {"http://example.test/", true},
        {"mailto:someone@example.test", true},
        {"tel:+441234567", true},
        {"HTTPS://EXAMPLE.TEST/", true},
        {"ftp://example.test/file", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"tarnwick://localhost/index.html", false},
        {"https:example.test", false},
        {"httpsx://example.test", false},
        {"", false},
        {" https://example.test", false},
        {"https://example.test/a b", false},
        {"https://example.test/\n--flag", false},
    };
    for (const auto& c : cases) EXPECT_EQ(opener_url_allowed(c.url), c.allowed) << c.url;
    EXPECT_EQ(opener_url_rejection_text("ftp://x"), "Not allowed to open url ftp://x");
}

}  // namespace
