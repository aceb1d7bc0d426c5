// A <select>'s open list in the real window. The web view hands the list to GTK, which draws it
// as a pop-up window of its own over the launcher's: the page never holds it, so a WebDriver
// screenshot cannot show it. It is opened as a person would, with a real press of the mouse
// (the XTest extension), and read from the display.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "window_driver.hpp"

namespace tarnwick::testing {

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The shown pop-up windows of the display (override-redirect: menus, lists, tooltips).
inline std::vector<ScreenRect> shown_popups(Display* display) {
    std::vector<ScreenRect> found;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
        if (attributes.map_state == IsViewable && attributes.override_redirect && attributes.width > 1 &&
            attributes.height > 1)
            found.push_back({attributes.x, attributes.y, attributes.width, attributes.height});
    }
    if (children) XFree(children);
    return found;
}

// Presses and releases the primary mouse button at a point of the screen.
inline void press_at(Display* display, int x, int y) {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
}

inline void press_key(Display* display, KeySym key) {
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
}

// Opens the list of the <select> that `script` returns by pressing on it, and gives the place of
// the pop-up GTK shows for it (nullopt when none came). Escape closes the list again.
inline std::optional<ScreenRect> open_select_list(WindowSession& window, Display* display, const std::string& script) {
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) return std::nullopt;
    const auto origin = webdriver("GET", window.session_url() + "/window/rect");
    const auto box = window.wait_for("const select = (() => {" + script +
                                     "})(); if (!select) return null; const box = select.getBoundingClientRect();"
                                     "return { x: box.x + box.width / 2, y: box.y + box.height / 2 };");
    if (!origin || !origin->contains("x") || !box || !box->is_object()) return std::nullopt;
    const auto before = shown_popups(display).size();
    press_at(display, (*origin)["x"].get<int>() + static_cast<int>((*box)["x"].get<double>()),
             (*origin)["y"].get<int>() + static_cast<int>((*box)["y"].get<double>()));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        auto popups = shown_popups(display);
        if (popups.size() > before) {
            // The list settles at its size once GTK has laid it out; the largest pop-up is it.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            popups = shown_popups(display);
            std::optional<ScreenRect> largest;
            for (const auto& popup : popups)
                if (!largest || popup.width * popup.height > largest->width * largest->height) largest = popup;
            return largest;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

}  // namespace tarnwick::testing
