// JPEG loader: libjpeg decodes the resource, read through the resource layer; rows of red,
// green, blue become 32-bit pixels. The library's fatal errors print its message, after the
// resource's name, and return here.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "image/image.h"
#include "image/image_local.h"
#include "res/res.h"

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
// decode in well under a second: eight times the pixel cap (2^29 at the release's cap).
const int JPEG_SCANS_MAX = 500;
const int64_t JPEG_SCAN_PIXELS_MAX = IMAGE_PIXELS_MAX * 8;
// The compressed bytes are read from the resource in blocks of this size: the library decodes
// markedly faster from a large input buffer than from the 4 KB of its standard file source.
const int32_t JPEG_SOURCE_BYTES = 65536;
const int JPEG_ROW_OFFSET = 1;

// The standard error manager with the loader's recovery point right behind it, so that the
// fatal-error exit reaches the recovery point from the manager alone, and the name of the
// resource that the library's messages are about.
struct JpegErrorRecord {
    jpeg_error_mgr manager;
    std::jmp_buf recovery;
    const char* name;
};

// The library's message for an error or a warning, in its own words after the resource's name,
// so that a reader can tell which of the pictures it is about.
void jpeg_named_message(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    std::fprintf(stderr, "%s: %s\n", reinterpret_cast<JpegErrorRecord*>(info->err)->name, text);
}

void jpeg_fatal_error(j_common_ptr info) {
    (*info->err->output_message)(info);
    std::longjmp(reinterpret_cast<JpegErrorRecord*>(info->err)->recovery, 1);
}

// The library's data source: the resource, read through the resource layer (so never past a
// packed entry's end), with the standard file source's handling of an empty or short file. One
// source serves one decompression.
struct JpegSource {
    jpeg_source_mgr manager;
    ResFile* file;
    JOCTET* block;  // JPEG_SOURCE_BYTES
    bool startOfFile;
};

void jpeg_source_start(j_decompress_ptr) {}

boolean jpeg_source_fill(j_decompress_ptr info) {
    static const JOCTET END_OF_IMAGE[2] = {0xFF, JPEG_EOI};
    JpegSource* source = reinterpret_cast<JpegSource*>(info->src);
    int32_t got = res_read(source->block, 1, JPEG_SOURCE_BYTES, source->file);
    if (got <= 0) {
        if (source->startOfFile)
            ERREXIT(info, JERR_INPUT_EMPTY);
        WARNMS(info, JWRN_JPEG_EOF);
        source->manager.next_input_byte = END_OF_IMAGE;
        source->manager.bytes_in_buffer = 2;
        return TRUE;
    }
    source->manager.next_input_byte = source->block;
    source->manager.bytes_in_buffer = size_t(got);
    source->startOfFile = false;
    return TRUE;
}

void jpeg_source_skip(j_decompress_ptr info, long count) {
    jpeg_source_mgr* source = info->src;
    if (count <= 0)
        return;
    while (count > long(source->bytes_in_buffer)) {
        count -= long(source->bytes_in_buffer);
        (*source->fill_input_buffer)(info);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= size_t(count);
}

void jpeg_source_term(j_decompress_ptr) {}

JpegSource* jpeg_resource_src(jpeg_decompress_struct* info, ResFile* file) {
    j_common_ptr common = reinterpret_cast<j_common_ptr>(info);
    JpegSource* source = static_cast<JpegSource*>((*info->mem->alloc_small)(common, JPOOL_PERMANENT, sizeof(JpegSource)));
    source->block = static_cast<JOCTET*>((*info->mem->alloc_large)(common, JPOOL_PERMANENT, JPEG_SOURCE_BYTES));
    source->file = file;
    source->startOfFile = true;
    source->manager.init_source = jpeg_source_start;
    source->manager.fill_input_buffer = jpeg_source_fill;
    source->manager.skip_input_data = jpeg_source_skip;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = jpeg_source_term;
    source->manager.bytes_in_buffer = 0;
    source->manager.next_input_byte = nullptr;
    info->src = &source->manager;
    return source;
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
// (a file cut short, which the library decodes as far as it goes). The file is searched from its
// end in blocks of the source's buffer, each one byte longer than the step, so that a marker
// across two blocks is seen. A file that fits in one block stays there for the library to
// decode; any other is left at its start.
int32_t jpeg_find_end(JpegSource* source) {
    const int32_t step = JPEG_SOURCE_BYTES - 1;
    int32_t size = res_size(source->file);
    int32_t found = size;
    for (int32_t end = size; end > 0 && found == size;) {
        int32_t start = end > step ? end - step : 0;
        int32_t want = (end < size ? end + 1 : end) - start;
        if (res_seek(source->file, start, 0) != 0 || res_read(source->block, 1, want, source->file) != want)
            break;
        for (int32_t i = want - 2; i >= 0; --i)
            if (source->block[i] == 0xFF && source->block[i + 1] == 0xD9) {
                found = start + i;
                break;
            }
        end = start;
    }
    if (size > 0 && size <= step && res_tell(source->file) == size) {
        source->manager.next_input_byte = source->block;
        source->manager.bytes_in_buffer = size_t(size);
        source->startOfFile = false;
    } else {
        res_seek(source->file, 0, 0);
    }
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

// The progress monitor's record: the library calls the monitor as it reads every part of every
// scan, and for every call that reads rows.
struct JpegProgress {
    jpeg_progress_mgr manager;
    const char* name;
    int64_t scansAllowed;
};

// Refuses a file once its scans pass the limit, through the recovery point.
void jpeg_limit_scans(j_common_ptr common) {
    const JpegProgress* progress = reinterpret_cast<const JpegProgress*>(common->progress);
    const jpeg_decompress_struct* info = reinterpret_cast<const jpeg_decompress_struct*>(common);
    if (info->input_scan_number <= progress->scansAllowed)
        return;
    std::fprintf(stderr, "%s: a picture of %u x %u pixels may have at most %lld scans\n", progress->name,
                 unsigned(info->output_width), unsigned(info->output_height), (long long)progress->scansAllowed);
    std::longjmp(reinterpret_cast<JpegErrorRecord*>(common->err)->recovery, 1);
}

// Watches the scans: at most JPEG_SCANS_MAX, and no more scans times pixels than
// JPEG_SCAN_PIXELS_MAX.
void jpeg_watch_scans(jpeg_decompress_struct* info, JpegProgress* progress, const char* name) {
    int64_t scansAllowed = JPEG_SCAN_PIXELS_MAX / (int64_t(info->output_width) * info->output_height);
    *progress = {{}, name, scansAllowed < JPEG_SCANS_MAX ? scansAllowed : JPEG_SCANS_MAX};
    progress->manager.progress_monitor = jpeg_limit_scans;
    info->progress = &progress->manager;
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
    error.manager.output_message = jpeg_named_message;
    error.name = name;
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
    info.mem->max_memory_to_use = JPEG_LIBRARY_MEMORY_MAX;
    int32_t dataBytes = jpeg_find_end(jpeg_resource_src(&info, file));
    jpeg_read_header(&info, TRUE);
    jpeg_apply_settings(&info);
    jpeg_calc_output_dimensions(&info);
    if (!jpeg_decodable(name, &info, dataBytes)) {
        jpeg_destroy_decompress(&info);
        res_close(file);
        return;
    }
    JpegProgress progress;
    jpeg_watch_scans(&info, &progress, name);
    jpeg_start_decompress(&info);
    // Every scan of a file of several has been read by now, and a file of one scan cannot gain
    // another (the library refuses it): the rows need no watching.
    info.progress = nullptr;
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
    while (info.output_scanline < info.output_height) {
        uint8_t* dest = picture.pixels + size_t(info.output_scanline) * pitch;
        if (jpeg_read_scanlines(&info, row, 1) != 1)
            break;
        image_rgb_to_pixels(row[0], dest, int(info.output_width));
        rowsWidened = int(info.output_scanline);
    }
    jpeg_clear_rows(image, rowsWidened);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    res_close(file);
}
