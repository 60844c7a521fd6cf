// Any bytes as a 3D Studio scene, loaded with the dump and trace off, with every switch on, and
// with the terse dump. The input, in memory, is named by a link in a scratch directory beside
// three texture maps that scenes may name (T: 16 x 8, W: 300 x 2, wider than the cache, Z: no
// pixels at all); that directory is the working directory only while a load runs, since the
// fuzzer names its corpus relative to its own. The input always exists and every count is
// bounded by its size, so the loader's exit-on-failure paths are not reached.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "formats/image_write.h"
#include "res/res.h"
#include "scene3ds/scene.h"
#include "scene3ds/scene_dump.h"

static char scratch[] = "/tmp/ondrelle_scene_fuzz_XXXXXX";
static int homeDirectory = -1;

static void write_bytes(const char* name, const std::vector<uint8_t>& bytes) {
    FILE* out = std::fopen(name, "wb");
    if (!out || (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) ||
        std::fclose(out) != 0)
        std::abort();
}

static void write_map(const char* name, int width, int height) {
    std::vector<uint8_t> pixels(size_t(width) * size_t(height));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 37);
    std::vector<uint8_t> palette(768, 0x80);
    write_bytes(name, image_write_pcx(pixels.data(), width, height, palette.data()));
}

static void remove_scratch() {
    for (const char* name : {"in.3ds", "T.PCX", "W.PCX", "Z.PCX"})
        std::remove((std::string(scratch) + "/" + name).c_str());
    rmdir(scratch);
}

// dump, trace, unknown chunks, terse, hex: off, everything, and the terse dump.
static const uint8_t SWITCH_SETS[3][5] = {{0, 0, 0, 0, 0}, {1, 1, 1, 0, 1}, {1, 0, 1, 1, 0}};

static void set_switches(const uint8_t* on) {
    dumpEnabled = on[0];
    traceEnabled = on[1];
    listUnknownChunks = on[2];
    terseDump = on[3];
    hexDumpUnknown = on[4];
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    homeDirectory = open(".", O_RDONLY | O_DIRECTORY);
    if (homeDirectory < 0 || !mkdtemp(scratch) || chdir(scratch) != 0)
        std::abort();
    std::atexit(remove_scratch);
    write_map("T.PCX", 16, 8);
    write_map("W.PCX", 300, 2);
    std::vector<uint8_t> empty(128 + 769, 0);
    empty[8] = empty[9] = empty[10] = empty[11] = 0xFF;  // Xmax = Ymax = -1: no pixels
    write_bytes("Z.PCX", empty);
    if (symlink(fuzz_input().path.c_str(), "in.3ds") != 0 || fchdir(homeDirectory) != 0 ||
        !std::freopen("/dev/null", "w", stdout))
        std::abort();
    res_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_write_input(data, size);
    if (chdir(scratch) != 0)
        std::abort();
    for (const uint8_t* on : SWITCH_SETS) {
        set_switches(on);
        Scene scene = {};
        fuzz_quietly([&] { scene_load(&scene, "in.3ds"); });
        scene_free(&scene);
    }
    set_switches(SWITCH_SETS[0]);
    if (fchdir(homeDirectory) != 0)
        std::abort();
    return 0;
}
