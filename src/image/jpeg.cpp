// JPEG loader: libjpeg decodes from the resource's own stream; rows of red, green, blue become
// 32-bit pixels. The library's fatal errors print its message and return here.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "image/image.h"
#include "image/image_local.h"
#include "res/res.h"

#if IMAGE_HAS_SSSE3_ROWS
#include <tmmintrin.h>
#endif

namespace {

// No honest JPEG packs more pixels than this into one byte of the file; a header that claims
// more (a tiny file calling itself gigapixels) is refused before the library allocates for it.
const int64_t JPEG_PIXELS_PER_BYTE_MAX = 1024;
const int JPEG_ROW_OFFSET = 1;

// The standard error manager with the loader's recovery point right behind it, so that the
// fatal-error exit reaches the recovery point from the manager alone.
struct JpegErrorRecord {
    jpeg_error_mgr manager;
    std::jmp_buf recovery;
};

void jpeg_fatal_error(j_common_ptr info) {
    (*info->err->output_message)(info);
    std::longjmp(reinterpret_cast<JpegErrorRecord*>(info->err)->recovery, 1);
}

// Full size, three-component RGB output; the rest are the library's defaults.
void jpeg_apply_settings(jpeg_decompress_struct* info) {
    info->out_color_space = JCS_RGB;
    info->scale_num = 1;
    info->scale_denom = 1;
    info->dct_method = JDCT_ISLOW;
    info->do_fancy_upsampling = TRUE;
    info->do_block_smoothing = TRUE;
    info->quantize_colors = FALSE;
    info->dither_mode = JDITHER_FS;
    info->two_pass_quantize = TRUE;
    info->desired_number_of_colors = 256;
}

// Clears the rows from first to the bottom, those that decoding never reached.
void jpeg_clear_rows(const Image* image, int first) {
    size_t pitch = size_t(image->width) * 4;
    std::memset(image->pixels + size_t(first) * pitch, 0, size_t(image->height - first) * pitch);
}

bool jpeg_size_plausible(const jpeg_decompress_struct* info, int32_t fileSize) {
    int64_t pixels = int64_t(info->output_width) * int64_t(info->output_height);
    return pixels <= JPEG_PIXELS_PER_BYTE_MAX * int64_t(fileSize);
}

using RowWidening = void (*)(const uint8_t* rgb, uint8_t* pixels, int width);

// The fastest widening this processor runs, chosen on the first load.
RowWidening jpeg_row_widening() {
#if IMAGE_HAS_SSSE3_ROWS
    static const RowWidening chosen =
        __builtin_cpu_supports("ssse3") ? image_rgb_to_pixels_ssse3 : image_rgb_to_pixels;
    return chosen;
#else
    return image_rgb_to_pixels;
#endif
}

}  // namespace

#if IMAGE_HAS_SSSE3_ROWS
// Sixteen pixels a step, four at a time: twelve bytes loaded as the front of a register and
// shuffled to blue, green, red and a zero byte (index 0x80). The last step loads its fourth
// quarter four bytes early and shifts it down, so that no load reaches past the row.
__attribute__((target("ssse3"))) void image_rgb_to_pixels_ssse3(const uint8_t* rgb, uint8_t* pixels,
                                                                 int width) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, -128, 5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9, -128);
    auto load = [](const uint8_t* bytes) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)); };
    int x = 0;
    for (; x + 18 <= width; x += 16, rgb += 48, pixels += 64) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm_shuffle_epi8(load(rgb), order));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 16), _mm_shuffle_epi8(load(rgb + 12), order));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 32), _mm_shuffle_epi8(load(rgb + 24), order));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 48), _mm_shuffle_epi8(load(rgb + 36), order));
    }
    if (x + 16 <= width) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm_shuffle_epi8(load(rgb), order));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 16), _mm_shuffle_epi8(load(rgb + 12), order));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 32), _mm_shuffle_epi8(load(rgb + 24), order));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 48),
                         _mm_shuffle_epi8(_mm_srli_si128(load(rgb + 32), 4), order));
        x += 16;
        rgb += 48;
        pixels += 64;
    }
    image_rgb_to_pixels_plain(rgb, pixels, width - x);
}
#endif

void load_jpeg(const char* name, Image* image) {
    ResFile* file = image_open(name);
    if (!file) {
        std::fprintf(stderr, "can't open %s\n", name);
        return;
    }
    jpeg_decompress_struct info;
    JpegErrorRecord error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpeg_fatal_error;
    // The rows written into the record so far, -1 before it has its buffers; volatile, so that
    // the recovery point reads the count as it was when the library gave up.
    volatile int rowsWidened = -1;
    if (setjmp(error.recovery)) {
        if (rowsWidened >= 0)
            jpeg_clear_rows(image, rowsWidened);
        jpeg_destroy_decompress(&info);
        res_close(file);
        return;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file->stream);
    jpeg_read_header(&info, TRUE);
    jpeg_apply_settings(&info);
    jpeg_calc_output_dimensions(&info);
    if (info.output_components != 3 || !jpeg_size_plausible(&info, res_size(file))) {
        std::fprintf(stderr, "%s: a picture of %u x %u pixels cannot be decoded\n", name,
                     unsigned(info.output_width), unsigned(info.output_height));
        jpeg_destroy_decompress(&info);
        res_close(file);
        return;
    }
    jpeg_start_decompress(&info);
    // The library writes a row that starts on a vector boundary with non-temporal stores, which
    // push it out of the cache just before it is read here; a row one byte off stays cached and
    // the whole load runs markedly faster.
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * 3 + JPEG_ROW_OFFSET, 1);
    row[0] += JPEG_ROW_OFFSET;
    Image picture;
    if (!image_allocate(&picture, info.output_width, info.output_height, 4, false)) {
        jpeg_destroy_decompress(&info);
        res_close(file);
        return;
    }
    // From here a fatal error leaves the record with its size and buffers, the rows not
    // decoded zero. The pixels are not cleared up front: every row is written once decoded,
    // and only the rows left over are cleared.
    *image = picture;
    rowsWidened = 0;
    size_t pitch = size_t(picture.width) * 4;
    RowWidening widen = jpeg_row_widening();
    while (info.output_scanline < info.output_height) {
        uint8_t* dest = picture.pixels + size_t(info.output_scanline) * pitch;
        if (jpeg_read_scanlines(&info, row, 1) != 1)
            break;
        widen(row[0], dest, int(info.output_width));
        rowsWidened = int(info.output_scanline);
    }
    jpeg_clear_rows(image, rowsWidened);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    res_close(file);
}
