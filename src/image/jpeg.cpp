// JPEG loader: libjpeg decodes from the resource's own stream; rows of red, green, blue become
// 32-bit pixels. The library's fatal errors print its message and return here.
#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "image/image.h"
#include "image/image_local.h"
#include "res/res.h"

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

bool jpeg_size_plausible(const jpeg_decompress_struct* info, int32_t fileSize) {
    int64_t pixels = int64_t(info->output_width) * int64_t(info->output_height);
    return pixels <= JPEG_PIXELS_PER_BYTE_MAX * int64_t(fileSize);
}

}  // namespace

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
    if (setjmp(error.recovery)) {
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
    if (!image_allocate(&picture, info.output_width, info.output_height, 4)) {
        jpeg_destroy_decompress(&info);
        res_close(file);
        return;
    }
    // From here a fatal error leaves the record with its size and buffers, the rows not
    // decoded zero.
    *image = picture;
    size_t pitch = size_t(picture.width) * 4;
    while (info.output_scanline < info.output_height) {
        uint8_t* dest = picture.pixels + size_t(info.output_scanline) * pitch;
        if (jpeg_read_scanlines(&info, row, 1) != 1)
            break;
        image_rgb_to_pixels(row[0], dest, int(info.output_width));
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    res_close(file);
}
