// The loaders' row conversions: the fast forms that the chooser gives this processor against the
// plain loops.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image/image_local.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Widths below, at and around the sixteen-pixel step, from a source that starts off any vector
// boundary, into a destination whose bytes past the row must stay as they were.
TEST(ImageRows, FastFormsWriteWhatThePlainOnesWrite) {
    struct Form {
        const char* what;
        ImageRowWidening fast, plain;
    };
    const ImageForms plainForms = {image_bgr_to_pixels_plain, image_rgb_to_pixels_plain};
    const ImageForms fastForms = image_fast_forms(plainForms);
    const Form forms[] = {
        {"blue, green, red kept", fastForms.bgrToPixels, plainForms.bgrToPixels},
        {"red, green, blue turned round", fastForms.rgbToPixels, plainForms.rgbToPixels},
    };
    const int widest = 70;
    Bytes source(3 * widest + 1);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i * 37 + 5);
    for (const Form& form : forms)
        for (int width : {0, 1, 2, 3, 4, 5, 15, 16, 17, 18, 19, 31, 32, 33, 34, 47, 48, 64, 65, widest}) {
            Bytes fast(4 * widest + 8, 0xEE), plain(4 * widest + 8, 0xEE);
            form.fast(source.data() + 1, fast.data() + 1, width);
            form.plain(source.data() + 1, plain.data() + 1, width);
            EXPECT_EQ(fast, plain) << form.what << ", width " << width;
        }
}

TEST(ImageRows, PlainFormsOrderTheBytes) {
    const Bytes stored = {1, 2, 3, 4, 5, 6};
    Bytes out(9, 0xEE);
    image_bgr_to_pixels_plain(stored.data(), out.data(), 2);
    EXPECT_EQ(out, (Bytes{1, 2, 3, 0, 4, 5, 6, 0, 0xEE}));
    image_rgb_to_pixels_plain(stored.data(), out.data(), 2);
    EXPECT_EQ(out, (Bytes{3, 2, 1, 0, 6, 5, 4, 0, 0xEE}));
}

}  // namespace
