// Picture loaders against peers on the same files: load_tga against stb_image, load_pcx against
// a copy of the decoded bytes, load_jpeg against a bare libjpeg-turbo decode to 32-bit pixels.
// Large made-up pictures in both row orders, and the production's own pictures.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <stb_image.h>

#include "content/assets.h"
#include "formats/file_write.h"
#include "image/image.h"
#include "formats/image_write.h"
#include "res/res.h"

namespace {

const int LARGE = 1024;

// A logo-like picture: flat fields and soft gradients, with a noisy band across the middle.
std::vector<uint32_t> logo_picture(int width, int height) {
    std::vector<uint32_t> pixels(size_t(width) * height);
    // A fixed seed gives the same picture, and so the same files, on every run.
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t& p = pixels[size_t(y) * width + x];
            // For 1024 rows the bounds are 409 and 614, both exclusive, so rows 410 to 613 are
            // noise. These rows give run-length coding almost nothing to join, while the squares
            // outside the band do.
            if (y > height * 2 / 5 && y < height * 3 / 5) {
                noise = noise * 1664525u + 1013904223u;
                // The shift drops the generator's low bits, which vary least, and clears the top
                // byte so that alpha stays 255.
                p = 0xFF000000u | (noise >> 8);
            } else if ((x / 64 + y / 64) % 2) {
                // Every other 64-pixel square is one flat colour with half alpha, which makes long
                // runs.
                p = 0x80204060u;
            } else {
                // Red rises from left to right and green from top to bottom, each from 0 to 254.
                // At a width of 1024 red changes about every fourth pixel, so the runs here are
                // short.
                p = 0xFF000000u | uint32_t(x * 255 / width) << 16 | uint32_t(y * 255 / height) << 8 | 0x40;
            }
        }
    return pixels;
}

// The production's pictures that both sides decode alike: its 32-bit TGAs (stb_image would expand
// the colour-mapped ones to colours, which load_tga leaves as indices) and its JPEGs.
const char* const PRODUCTION_PICTURES[] = {"namelogo.tga", "pquit.tga",  "vornlogo.jpg",
                                           "ilvant1b.jpg", "sigil.jpg", "sigilbk.jpg"};

// Everything the benchmarks read, filled once by bench_files. The two production lists run
// parallel to PRODUCTION_PICTURES, so one index finds a picture's name, path and bytes.
struct BenchFiles {
    std::string directory;
    std::string tgaRle32, tgaRle32TopDown, tga24, tga24TopDown, pcx, jpeg;
    std::vector<uint8_t> jpegBytes;
    size_t pcxDecodedBytes = 0;
    // Each path written, so that the exit handler can empty the directory before removing it.
    std::vector<std::string> written;
    std::vector<std::string> productionPaths;  // as PRODUCTION_PICTURES
    std::vector<std::vector<uint8_t>> productionBytes;
};

std::string write_bench_file(BenchFiles& files, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = files.directory + "/" + name;
    if (!file_write_bytes(path.c_str(), bytes))
        std::abort();
    files.written.push_back(path);
    return path;
}

// The production's pictures as its asset generator makes them.
void write_production_pictures(BenchFiles& files) {
    std::vector<AssetFile> assets = assets_build();
    // The pictures form the outer loop so that the lists get their order from PRODUCTION_PICTURES,
    // whatever order the generator uses.
    for (const char* name : PRODUCTION_PICTURES) {
        // The generator's names carry a folder and a backslash, while the scratch file gets the
        // bare name.
        std::string resource = std::string("gfx\\") + name;
        for (const AssetFile& asset : assets)
            if (asset.name == resource) {
                files.productionPaths.push_back(write_bench_file(files, name, asset.data));
                files.productionBytes.push_back(asset.data);
            }
    }
    // A picture that was not found would shift the index of each one after it, and benchmarks
    // would then time the wrong file under a picture's name.
    if (files.productionPaths.size() != sizeof PRODUCTION_PICTURES / sizeof PRODUCTION_PICTURES[0])
        std::abort();
}

// Declared early because bench_files registers it as an exit handler, while its own body calls
// bench_files.
void remove_bench_files();

// Written once into a scratch directory; the loaders reach them by host path.
const BenchFiles& bench_files() {
    // Made on the first call, which the benchmarks make before their timed loops, so no set-up is
    // measured. A run filtered to other benchmarks writes no files at all.
    static BenchFiles files;
    if (!files.directory.empty())
        return files;
    char pattern[] = "/tmp/ondrelle_image_bench_XXXXXX";
    if (!mkdtemp(pattern))
        std::abort();
    // Set before anything else is written, since a non-empty name marks the set-up as done. The
    // exit handler relies on this to get the existing record back instead of starting a new one.
    files.directory = pattern;
    // Registered after the static record was constructed, so at exit it runs before that record is
    // destroyed and can still read the paths.
    std::atexit(remove_bench_files);
    // Other code in the same process may have initialised the resource layer already.
    if (!res_initialised())
        res_init();
    res_allow_host_paths(true);

    std::vector<uint32_t> large = logo_picture(LARGE, LARGE);
    TgaOptions rle;
    // Type 10 is run-length coded true colour in the TGA format.
    rle.type = 10;
    files.tgaRle32 = write_bench_file(files, "rle32.tga", image_write_tga_rgb(large.data(), LARGE, LARGE, rle));
    // The same options are used again with one change, so the two files of a pair differ only in
    // row order.
    rle.topDown = true;
    files.tgaRle32TopDown = write_bench_file(files, "rle32_top.tga", image_write_tga_rgb(large.data(), LARGE, LARGE, rle));
    TgaOptions plain;
    plain.depth = 24;
    files.tga24 = write_bench_file(files, "plain24.tga", image_write_tga_rgb(large.data(), LARGE, LARGE, plain));
    plain.topDown = true;
    files.tga24TopDown = write_bench_file(files, "plain24_top.tga", image_write_tga_rgb(large.data(), LARGE, LARGE, plain));

    std::vector<uint8_t> indices(large.size()), palette(768);
    // The green byte becomes the index: the flat colour 0x80204060 gives 0x40, and a gradient
    // square gives one value along each of its rows. The picture therefore keeps its long runs and
    // its noisy band.
    for (size_t i = 0; i < large.size(); ++i)
        indices[i] = uint8_t(large[i] >> 8);
    // A grey ramp: bytes 3, 4 and 5 are all 1, and the last three are 255.
    for (int i = 0; i < 768; ++i)
        palette[i] = uint8_t(i / 3);
    files.pcx = write_bench_file(files, "large.pcx", image_write_pcx(indices.data(), LARGE, LARGE, palette.data()));
    // One byte for each pixel, 1,048,576 in all, which is what the memcpy peer copies.
    files.pcxDecodedBytes = indices.size();

    std::vector<uint32_t> screen = logo_picture(320, 200);
    // The bytes are kept as well as written, so that the bare decoders can read them without file
    // access.
    files.jpegBytes = image_write_jpeg(screen.data(), 320, 200, 90);
    files.jpeg = write_bench_file(files, "screen.jpg", files.jpegBytes);
    write_production_pictures(files);
    return files;
}

void remove_bench_files() {
    const BenchFiles& files = bench_files();
    for (const std::string& path : files.written)
        std::remove(path.c_str());
    // rmdir removes only an empty directory, so the files have to go first.
    rmdir(files.directory.c_str());
}

// Each pass covers the whole life of a picture: opening the file, decoding, allocating and
// freeing. run_stb times the same span, which keeps the two comparable.
void run_loader(benchmark::State& state, void (*load)(const char*, Image*), const std::string& path) {
    for (auto _ : state) {
        Image image = {};
        load(path.c_str(), &image);
        benchmark::DoNotOptimize(image.pixels);
        if (!image.pixels)
            state.SkipWithError("picture did not load");
        image_free(&image);
    }
}

void run_stb(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        int width = 0, height = 0, channels = 0;
        // The final 4 asks for four channels whatever the file holds, so the 24-bit files are
        // widened to 32-bit pixels too.
        stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
        benchmark::DoNotOptimize(pixels);
        if (!pixels)
            state.SkipWithError("stb_image did not load");
        stbi_image_free(pixels);
    }
}

void BM_load_tga_rle32(benchmark::State& state) { run_loader(state, load_tga, bench_files().tgaRle32); }
void BM_stb_tga_rle32(benchmark::State& state) { run_stb(state, bench_files().tgaRle32); }
void BM_load_tga_rle32_top(benchmark::State& state) { run_loader(state, load_tga, bench_files().tgaRle32TopDown); }
void BM_stb_tga_rle32_top(benchmark::State& state) { run_stb(state, bench_files().tgaRle32TopDown); }
void BM_load_tga_24(benchmark::State& state) { run_loader(state, load_tga, bench_files().tga24); }
void BM_stb_tga_24(benchmark::State& state) { run_stb(state, bench_files().tga24); }
void BM_load_tga_24_top(benchmark::State& state) { run_loader(state, load_tga, bench_files().tga24TopDown); }
void BM_stb_tga_24_top(benchmark::State& state) { run_stb(state, bench_files().tga24TopDown); }
void BM_load_pcx_large(benchmark::State& state) { run_loader(state, load_pcx, bench_files().pcx); }

void BM_memcpy_pcx_decoded(benchmark::State& state) {
    size_t bytes = bench_files().pcxDecodedBytes;
    // Both buffers are written here, before timing, so the loop does not pay for the first touch
    // of their memory.
    std::vector<uint8_t> from(bytes, 7), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

void BM_load_jpeg_320x200(benchmark::State& state) { run_loader(state, load_jpeg, bench_files().jpeg); }

// Starts decoding bytes from memory into rows of the given colour space.
void start_jpeg_from_memory(jpeg_decompress_struct* info, jpeg_error_mgr* error, const std::vector<uint8_t>& bytes,
                            J_COLOR_SPACE space) {
    // The error manager has to be in place before the decompressor is created, since creation can
    // already report errors. The struct keeps this pointer, and a pointer to the bytes, so the
    // caller must keep both alive until the decoder is destroyed.
    info->err = jpeg_std_error(error);
    jpeg_create_decompress(info);
    jpeg_mem_src(info, bytes.data(), (unsigned long)bytes.size());
    jpeg_read_header(info, TRUE);
    // jpeg_read_header sets a default colour space, so the choice comes after it, and before
    // jpeg_start_decompress, which fixes the output format and size.
    info->out_color_space = space;
    jpeg_start_decompress(info);
}

// Bytes from memory straight to 32-bit pixels, as lean as the library allows. The library
// writes a row that starts on a 32-byte boundary with non-temporal stores, which run markedly
// slower here; the pixels start 16 bytes off that boundary (rows of 320 pixels are 1280 bytes,
// so every row does), so that the bare decode runs at its fastest whatever address the heap
// gives.
void run_bare_jpeg(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    // Kept across passes, so that only the first one allocates; later resizes to the same size do
    // nothing.
    std::vector<uint8_t> buffer;
    for (auto _ : state) {
        jpeg_decompress_struct info;
        jpeg_error_mgr error;
        start_jpeg_from_memory(&info, &error, bytes, JCS_EXT_BGRX);
        // The 48 spare bytes cover the shift below, which is at most 31.
        buffer.resize(size_t(info.output_width) * info.output_height * 4 + 48);
        // Moves the start to an address that leaves 16 when divided by 32. A buffer at remainder 0
        // moves by 16, one at 8 moves by 40 % 32 = 8, and one at 16 stays where it is.
        uint8_t* pixels = buffer.data() + (48 - reinterpret_cast<uintptr_t>(buffer.data()) % 32) % 32;
        // The library advances output_scanline with each row it delivers, so the counter both ends
        // the loop and places the next row.
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = pixels + size_t(info.output_scanline) * info.output_width * 4;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(pixels);
    }
}

void BM_libjpeg_bare_320x200(benchmark::State& state) { run_bare_jpeg(state, bench_files().jpegBytes); }

// The same bytes decoded as the loader asks (red, green, blue rows), each row widened in place:
// the loader's work without the resource layer, allocation and error record.
void BM_libjpeg_bare_rgb_320x200(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = bench_files().jpegBytes;
    // Sized for screen.jpg alone; a larger picture would overrun both buffers.
    std::vector<uint8_t> pixels(320 * 200 * 4), row(320 * 3);
    for (auto _ : state) {
        jpeg_decompress_struct info;
        jpeg_error_mgr error;
        start_jpeg_from_memory(&info, &error, bytes, JCS_RGB);
        while (info.output_scanline < info.output_height) {
            uint8_t* dest = pixels.data() + size_t(info.output_scanline) * info.output_width * 4;
            JSAMPROW rows[1] = {row.data()};
            jpeg_read_scanlines(&info, rows, 1);
            for (JDIMENSION x = 0; x < info.output_width; ++x) {
                // Swaps red and blue: the row bytes 20 40 60 (hex) become 60 40 20 00, which a
                // little-endian machine reads as 0x00204060.
                dest[4 * x] = row[3 * x + 2];
                dest[4 * x + 1] = row[3 * x + 1];
                dest[4 * x + 2] = row[3 * x];
                dest[4 * x + 3] = 0;
            }
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(pixels.data());
    }
}

// The production's pictures, each against its peer.
void register_production_benchmarks() {
    for (size_t i = 0; i < sizeof PRODUCTION_PICTURES / sizeof PRODUCTION_PICTURES[0]; ++i) {
        std::string name = PRODUCTION_PICTURES[i];
        // The length test comes first because size() - 4 would wrap round for a shorter name.
        bool tga = name.size() > 4 && name.compare(name.size() - 4, 4, ".tga") == 0;
        // Captures only the index and looks the path up when the benchmark runs. Registration
        // happens before main, so resolving the path here would write the files even for runs that
        // never use them.
        auto path = [i] { return bench_files().productionPaths[i]; };
        if (tga) {
            benchmark::RegisterBenchmark(("BM_load_tga/" + name).c_str(), [path](benchmark::State& state) {
                run_loader(state, load_tga, path());
            })->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("BM_stb_tga/" + name).c_str(), [path](benchmark::State& state) {
                run_stb(state, path());
            })->Unit(benchmark::kMicrosecond);
            continue;
        }
        benchmark::RegisterBenchmark(("BM_load_jpeg/" + name).c_str(), [path](benchmark::State& state) {
            run_loader(state, load_jpeg, path());
        })->Unit(benchmark::kMicrosecond);
        // Takes the bytes from memory, so unlike its peer it has no file access in its time.
        benchmark::RegisterBenchmark(("BM_libjpeg_bare/" + name).c_str(), [i](benchmark::State& state) {
            run_bare_jpeg(state, bench_files().productionBytes[i]);
        })->Unit(benchmark::kMicrosecond);
    }
}

// Exists for its initialiser, which registers the production benchmarks before main starts; the
// comma expression turns the void call into a value.
const bool productionRegistered = (register_production_benchmarks(), true);

}  // namespace

BENCHMARK(BM_load_tga_rle32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_stb_tga_rle32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_load_tga_rle32_top)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_stb_tga_rle32_top)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_load_tga_24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_stb_tga_24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_load_tga_24_top)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_stb_tga_24_top)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_load_pcx_large)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_memcpy_pcx_decoded)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_load_jpeg_320x200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_libjpeg_bare_320x200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_libjpeg_bare_rgb_320x200)->Unit(benchmark::kMicrosecond);
