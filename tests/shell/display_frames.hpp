// Frames read straight from an X display, as a person would see them: what the window tests and
// the paint benchmark compare.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace tarnwick::testing {

// One frame of a rectangle of the display, every `step`-th pixel of every `step`-th row, as
// 0xRRGGBB.
struct DisplayFrame {
    double at = 0;  // seconds since whatever the caller counts from
    int columns = 0;
    int rows = 0;
    std::vector<std::uint32_t> pixels;
};

inline std::optional<DisplayFrame> grab_frame(Display* display, int x, int y, int width, int height, int step) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, width, height, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    DisplayFrame frame;
    frame.columns = (width + step - 1) / step;
    frame.rows = (height + step - 1) / step;
    frame.pixels.reserve(static_cast<std::size_t>(frame.columns) * frame.rows);
    for (int row = 0; row < height; row += step) {
        for (int column = 0; column < width; column += step)
            frame.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, column, row) & 0xffffff));
    }
    XDestroyImage(image);
    return frame;
}

inline int channel(std::uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xff); }

// The mean difference of two frames of one rectangle, in levels of 255 per channel.
inline double frame_difference(const DisplayFrame& a, const DisplayFrame& b) {
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 255;
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        for (const int shift : {16, 8, 0}) sum += std::abs(channel(a.pixels[i], shift) - channel(b.pixels[i], shift));
    }
    return sum / (3.0 * static_cast<double>(a.pixels.size()));
}

// One colour all over (an empty window, or one not painted yet): fewer than 1 pixel in 200 is
// more than a few levels off the first.
inline bool frame_is_flat(const DisplayFrame& frame) {
    std::size_t off = 0;
    const auto first = frame.pixels.empty() ? 0u : frame.pixels.front();
    for (const auto pixel : frame.pixels) {
        const int d = std::max({std::abs(channel(pixel, 16) - channel(first, 16)),
                                std::abs(channel(pixel, 8) - channel(first, 8)),
                                std::abs(channel(pixel, 0) - channel(first, 0))});
        off += d > 8;
    }
    return off * 200 < frame.pixels.size();
}

// The mean brightness, 0 to 1.
inline double frame_brightness(const DisplayFrame& frame) {
    double sum = 0;
    for (const auto pixel : frame.pixels) sum += channel(pixel, 16) + channel(pixel, 8) + channel(pixel, 0);
    return frame.pixels.empty() ? 0 : sum / (3.0 * 255.0 * static_cast<double>(frame.pixels.size()));
}

// Whether a pixel is the launcher's ember accent (a strong orange).
inline bool is_ember(std::uint32_t pixel) {
    const int r = channel(pixel, 16), g = channel(pixel, 8), b = channel(pixel, 0);
    return r > 150 && r > g + 60 && g > b + 20;
}

// Where a frame's ember pixels are: in the middle (300 x 200 around the centre of the rectangle
// the frame was taken of, where the splash's card has its mark and title) or elsewhere. The
// splash is told from the screens after it by its accent: only in the middle.
struct EmberPlaces {
    int in_middle = 0;
    int elsewhere = 0;
};

inline EmberPlaces ember_places(const DisplayFrame& frame, int step) {
    const int width = frame.columns * step, height = frame.rows * step;
    EmberPlaces places;
    for (int row = 0; row < frame.rows; ++row) {
        for (int column = 0; column < frame.columns; ++column) {
            if (!is_ember(frame.pixels[static_cast<std::size_t>(row) * frame.columns + column])) continue;
            const bool middle = std::abs(column * step - width / 2) < 150 && std::abs(row * step - height / 2) < 100;
            (middle ? places.in_middle : places.elsewhere) += 1;
        }
    }
    return places;
}

// The frame as a binary PPM picture (at its sampled size).
inline void write_ppm(const DisplayFrame& frame, const std::filesystem::path& file) {
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << frame.columns << " " << frame.rows << "\n255\n";
    for (const auto pixel : frame.pixels) {
        const char rgb[3] = {static_cast<char>(channel(pixel, 16)), static_cast<char>(channel(pixel, 8)),
                             static_cast<char>(channel(pixel, 0))};
        out.write(rgb, 3);
    }
}

}  // namespace tarnwick::testing
