#pragma once
// Shared by the picture loader tests: a scratch working directory (res_test.h) and a record
// whose fields no loader would set, to see that a refused load leaves it untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "image/image.h"
#include "res_test.h"

inline uint8_t* image_test_marker() {
    static uint8_t marker[4];
    return marker;
}

inline Image untouched_image() {
    return Image{-7, -9, image_test_marker(), image_test_marker() + 1, 5, 3};
}

inline void expect_untouched(const Image& image) {
    EXPECT_EQ(image.width, -7);
    EXPECT_EQ(image.height, -9);
    EXPECT_EQ(image.pixels, image_test_marker());
    EXPECT_EQ(image.palette, image_test_marker() + 1);
    EXPECT_EQ(image.bitsPerPixel, 5);
    EXPECT_EQ(image.bytesPerPixel, 3);
}

// Frees a record that a loader filled; one left untouched holds the marker and is let be.
inline void free_if_loaded(Image& image) {
    if (image.pixels != image_test_marker())
        image_free(&image);
}

inline std::vector<uint8_t> image_bytes(const Image& image) {
    return std::vector<uint8_t>(image.pixels, image.pixels + size_t(image.width) * size_t(image.height) *
                                                                 size_t(image.bytesPerPixel));
}

// Whether a loaded record has the size that a table row expects. A row that has not is reported
// under its name and its remaining checks are skipped (they would read pixels that are not
// there), while the table goes on to report every other failing row.
inline bool loaded_as(const Image& image, int width, int height, int bytesPerPixel, const std::string& row) {
    EXPECT_EQ(image.width, width) << row;
    EXPECT_EQ(image.height, height) << row;
    EXPECT_EQ(image.bytesPerPixel, bytesPerPixel) << row;
    return image.width == width && image.height == height && image.bytesPerPixel == bytesPerPixel &&
           image.pixels && image.palette;
}
