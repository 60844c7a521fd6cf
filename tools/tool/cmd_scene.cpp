// ondrelle-tool scene: loads a 3D Studio scene as the program does, optionally with the loader's
// dump and trace, and prints what it holds: objects, materials and the texture cache.
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/byte_order.h"
#include "common/tool_assets.h"
#include "common/tool_common.h"
#include "formats/chunk_write.h"
#include "formats/png_write.h"
#include "res/res.h"
#include "scene3ds/scene.h"
#include "scene3ds/scene_dump.h"
#include "tool/commands.h"

namespace {

// Resolves the scene's name, checks its first two bytes, sets the loader's global switches, loads
// the scene and prints what came out. Objects are read from the Scene itself, while the material
// details come from a separate summary that the loader is told to keep before it runs. The texture
// cache can also go out as a PNG, which has to happen while the scene is still loaded. Output of
// the dump and trace switches therefore comes before the report.
const ToolHelp HELP = {
    "scene",
    "usage: ondrelle-tool scene FILE.3ds [--dump] [--trace] [--unknown] [--terse] [--hex]\n"
    "                           [--cache OUT.png] [--pack FILE.dat]\n",
    "Loads the 3D Studio scene FILE as the program does, from the packed data file when it\n"
    "holds the name, else as a loose file or by its path on disk, and prints its objects,\n"
    "materials and texture cache. The texture maps its materials name are looked up as the\n"
    "program looks them up: in the packed data file, else under the working directory\n"
    "(not beside the scene).\n\n"
    "  --dump           print the chunk tree and every chunk the loader reads\n"
    "  --trace          print the loading pass's progress through objects and vertices\n"
    "  --unknown        with --dump, list chunks the loader does not know\n"
    "  --terse          with --dump, leave out the lines of chunks it reads and the banner\n"
    "  --hex            show the bytes of unknown chunks (with --dump)\n"
    "  --cache OUT.png  write the texture cache as a grey picture of its colour indices,\n"
    "                   256 texels wide\n"
    "  --pack FILE.dat  read from this packed data file (default: ondrel.dat in the\n"
    "                   working directory, when there is one)\n",
};

// A null pointer means that the argument or option was not given; later code tests pack and cache
// for this.
struct SceneArguments {
    const char* file = nullptr;
    const char* pack = nullptr;
    const char* cache = nullptr;
    bool dump = false, trace = false, unknown = false, terse = false, hex = false;
};

// Fills a and returns TOOL_GO_ON, or the exit status to end with. A bad --cache name is caught
// here, before the scene is loaded, and is only looked at when parsing itself succeeded.
int read_arguments(int argc, char** argv, SceneArguments& a) {
    int status = tool_start(HELP, argc, argv,
                            {{"--dump", &a.dump}, {"--trace", &a.trace}, {"--unknown", &a.unknown},
                             {"--terse", &a.terse}, {"--hex", &a.hex}, {"--pack", &a.pack}, {"--cache", &a.cache}},
                            {{"FILE.3ds", &a.file}});
    std::string problem;
    if (status == TOOL_GO_ON && a.cache && !tool_png_name("--cache", a.cache, &problem))
        return tool_usage_error(HELP, problem);
    return status;
}

// A 3D Studio file opens with its Main chunk; the loader reads anything else as an empty scene.
bool starts_with_main_chunk(const char* name) {
    // Goes through res_open, so the bytes come from the same place the loader will read. A file
    // that cannot be opened or is shorter than two bytes counts as not being a scene.
    ResFile* file = res_open(name);
    uint8_t id[2];
    // Chunk ids are stored low byte first; the && order keeps get16le away from bytes that were
    // never read.
    bool main = file && res_read(id, 1, 2, file) == 2 && get16le(id) == CHUNK_MAIN;
    res_close(file);
    return main;
}

const char* map_kind(int8_t mapType) {
    switch (mapType) {
    case 1: return "texture map";
    case 2: return "reflection map";
    default: return "map outside a texture or reflection map";
    }
}

void print_objects(const Scene& scene) {
    std::printf("objects: %d\n", scene.objectCount);
    for (int32_t k = 0; k < scene.objectCount; ++k) {
        const SceneObject& object = scene.objects[k];
        std::printf("  %3d \"%s\": %d vertices, %d faces, centre (%g, %g, %g)\n", k, object.name,
                    object.vertexCount, object.faceCount, object.posX, object.posY, object.posZ);
    }
}

// Prints one line for each material, and for a map that is not in the cache also the reason. The
// reasons are worked out here from the summary's type and size fields, so they have to stay in
// step with the rules by which the loader places maps.
void print_materials(const SceneMaterialSummary* materials, int32_t count) {
    std::printf("materials: %d\n", count);
    for (int32_t i = 0; i < count; ++i) {
        const SceneMaterialSummary& m = materials[i];
        std::printf("  %3d \"%s\": ", i, m.name);
        // The order of the tests matters: each branch relies on the earlier ones having failed.
        // The last one may say "wider than 256 texels" only because a placed map, an empty one and
        // one of type 0 are already ruled out. For a placed map the offset is split into row and
        // column: with rows of 256 bytes, offset 5130 is row 20, column 10.
        if (!m.mapName[0])
            std::printf("no map\n");
        else if (m.placed)
            std::printf("%s %s, %d x %d, cache offset %d (row %d, column %d)\n", map_kind(m.mapType), m.mapName,
                        m.mapWidth, m.mapHeight, m.cacheOffset, m.cacheOffset / SCENE_CACHE_ROW_BYTES,
                        m.cacheOffset % SCENE_CACHE_ROW_BYTES);
        else if (m.mapWidth <= 0 || m.mapHeight <= 0)
            std::printf("%s %s, not found or empty: not in the cache\n", map_kind(m.mapType), m.mapName);
        else if (m.mapType == 0)
            std::printf("%s %s, %d x %d: not in the cache\n", map_kind(m.mapType), m.mapName, m.mapWidth,
                        m.mapHeight);
        else
            std::printf("%s %s, %d x %d: wider than 256 texels, not in the cache\n", map_kind(m.mapType),
                        m.mapName, m.mapWidth, m.mapHeight);
    }
}

}  // namespace

int cmd_scene(int argc, char** argv) {
    SceneArguments arguments;
    int status = read_arguments(argc, argv, arguments);
    if (status != TOOL_GO_ON)
        return status;
    std::string name;
    // From here on name is what gets opened, while messages keep showing arguments.file, the text
    // the user typed.
    status = tool_find_asset(HELP, arguments.pack, arguments.file, "scene", &name);
    if (status != TOOL_GO_ON)
        return status;
    if (!starts_with_main_chunk(name.c_str()))
        return tool_fail(HELP, std::string(arguments.file) +
                                   " is not a 3D Studio scene: it does not start with the Main chunk (4D4D)");
    // These switches are globals and not parameters of scene_load, so they must be set before the
    // call.
    dumpEnabled = arguments.dump;
    traceEnabled = arguments.trace;
    listUnknownChunks = arguments.unknown;
    terseDump = arguments.terse;
    hexDumpUnknown = arguments.hex;
    // Must come before scene_load as well: the summary read further down is gathered during
    // loading.
    scene_keep_material_summary(true);

    Scene scene = {};
    scene_load(&scene, name.c_str());
    // A blank line parts the loader's own output from the report.
    if (arguments.dump || arguments.trace)
        std::printf("\n");
    std::printf("%s: %d objects, %d vertices, %d faces, %d materials\n", arguments.file, scene.objectCount,
                scene.vertexCount, scene.faceCount, scene.materialCount);
    print_objects(scene);
    const SceneMaterialSummary* materials;
    int32_t materialCount = scene_material_summary(&materials);
    print_materials(materials, materialCount);
    if (scene.textureCache)
        std::printf("texture cache: %d rows of %d bytes, %d bytes\n", scene.textureCacheSize / SCENE_CACHE_ROW_BYTES,
                    SCENE_CACHE_ROW_BYTES, scene.textureCacheSize);
    else
        std::printf("texture cache: none\n");
    // True also when there was nothing to write, so a scene without a cache leads to the warning
    // below and exit status 0. Only a PNG that failed to write makes it false. The picture's
    // height is the cache size divided by the row size: 65536 bytes in rows of 256 give 256 rows.
    bool written = !arguments.cache || !scene.textureCache ||
                   png_write_grey(arguments.cache, scene.textureCache, SCENE_CACHE_ROW_BYTES,
                                  scene.textureCacheSize / SCENE_CACHE_ROW_BYTES);
    if (arguments.cache && !scene.textureCache)
        tool_warn(HELP, std::string("no texture cache to write to ") + arguments.cache);
    // The cache belongs to the scene, so it is freed only after the PNG is written, and a write
    // failure is reported after the release so that both paths free it.
    scene_free(&scene);
    if (!written)
        return tool_write_failed(HELP, arguments.cache);
    return 0;
}
