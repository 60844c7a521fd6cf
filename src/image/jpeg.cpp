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

// The densest pictures the library writes, flat ones: Huffman coding spends two bits on a block
// of 64 pixels (256 pixels a byte; a progressive file of one DC scan could spend one bit), while
// arithmetic coding stores a flat 16384 x 4096 picture in the 125 bytes of its headers. A header
// that claims more pixels than the bytes before its end-of-image marker could hold at twice these
// densities is refused before the library allocates for it; bytes after the marker do not count.
const int64_t JPEG_HUFFMAN_PIXELS_PER_BYTE_MAX = 512;
const int64_t JPEG_ARITHMETIC_PIXELS_PER_BYTE_MAX = int64_t(1) << 20;
// The library's own allocations: above all the coefficients that a progressive or multi-scan file
// keeps for the whole picture (6 bytes a pixel without subsampling). The pixels come on top.
const long JPEG_LIBRARY_MEMORY_MAX = 64L << 20;
// Every scan walks the whole picture again, and a scan can take a few bytes. At most as many
// scans as the library's own TurboJPEG interface allows, and no more scans times pixels than
// decode in well under a second.
const int JPEG_SCANS_MAX = 500;
const int64_t JPEG_SCAN_PIXELS_MAX = int64_t(1) << 29;
// The tail of the file is searched for the end-of-image marker in blocks of this size.
const int32_t JPEG_TAIL_BLOCK_BYTES = 4096;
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

// The bytes before the last end-of-image marker (0xFF 0xD9), or the whole size if there is none
// (a file cut short, which the library decodes as far as it goes). Leaves the file at its start.
int32_t jpeg_bytes_before_end(ResFile* file) {
    uint8_t block[JPEG_TAIL_BLOCK_BYTES + 1];
    int32_t size = res_size(file);
    int32_t found = size;
    // Each block reads one byte past its end, so that a marker across two blocks is seen.
    for (int32_t end = size; end > 0 && found == size;) {
        int32_t start = end > JPEG_TAIL_BLOCK_BYTES ? end - JPEG_TAIL_BLOCK_BYTES : 0;
        int32_t want = (end < size ? end + 1 : end) - start;
        if (res_seek(file, start, 0) != 0 || res_read(block, 1, want, file) != want)
            break;
        for (int32_t i = want - 2; i >= 0; --i)
            if (block[i] == 0xFF && block[i + 1] == 0xD9) {
                found = start + i;
                break;
            }
        end = start;
    }
    res_seek(file, 0, 0);
    return found;
}

// Three-component output, and a size within the caps that the data before the end can hold.
bool jpeg_decodable(const char* name, const jpeg_decompress_struct* info, int32_t dataBytes) {
    if (info->output_components != 3) {
        std::fprintf(stderr, "%s: a picture of %u x %u pixels cannot be decoded\n", name,
                     unsigned(info->output_width), unsigned(info->output_height));
        return false;
    }
    int64_t density = info->arith_code ? JPEG_ARITHMETIC_PIXELS_PER_BYTE_MAX : JPEG_HUFFMAN_PIXELS_PER_BYTE_MAX;
    return image_size_acceptable(name, info->output_width, info->output_height, dataBytes, density);
}

// The progress monitor's record: the library calls it as it reads every part of every scan.
struct JpegProgress {
    jpeg_progress_mgr manager;
    const char* name;
    int64_t pixels;
};

// Refuses a file once its scans pass the limits, through the recovery point.
void jpeg_limit_scans(j_common_ptr common) {
    const JpegProgress* progress = reinterpret_cast<const JpegProgress*>(common->progress);
    const jpeg_decompress_struct* info = reinterpret_cast<const jpeg_decompress_struct*>(common);
    int64_t scansAllowed = JPEG_SCAN_PIXELS_MAX / progress->pixels;
    if (scansAllowed > JPEG_SCANS_MAX)
        scansAllowed = JPEG_SCANS_MAX;
    if (info->input_scan_number <= scansAllowed)
        return;
    std::fprintf(stderr, "%s: a picture of %u x %u pixels may have at most %lld scans\n", progress->name,
                 unsigned(info->output_width), unsigned(info->output_height), (long long)scansAllowed);
    std::longjmp(reinterpret_cast<JpegErrorRecord*>(common->err)->recovery, 1);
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
    int32_t dataBytes = jpeg_bytes_before_end(file);
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = JPEG_LIBRARY_MEMORY_MAX;
    jpeg_stdio_src(&info, file->stream);
    jpeg_read_header(&info, TRUE);
    jpeg_apply_settings(&info);
    jpeg_calc_output_dimensions(&info);
    if (!jpeg_decodable(name, &info, dataBytes)) {
        jpeg_destroy_decompress(&info);
        res_close(file);
        return;
    }
    JpegProgress progress = {{}, name, int64_t(info.output_width) * info.output_height};
    progress.manager.progress_monitor = jpeg_limit_scans;
    info.progress = &progress.manager;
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
