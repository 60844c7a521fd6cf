// ondrelle-tool scene: loads a 3D Studio scene as the program does, optionally with the loader's
// dump and trace, and prints what it holds: objects, materials and the texture cache.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "png_write.h"
#include "res/res.h"
#include "scene3ds/scene.h"
#include "scene3ds/scene_dump.h"
#include "tool_assets.h"
#include "tool_common.h"

namespace {

void print_help(FILE* out) {
    std::fprintf(out,
                 "usage: ondrelle-tool scene FILE.3ds [--dump] [--trace] [--unknown] [--terse] [--hex]\n"
                 "                           [--cache OUT.png] [--pack FILE.dat]\n\n"
                 "Loads the 3D Studio scene FILE as the program does, from the packed data file when it\n"
                 "holds the name, else as a loose file, with its texture maps (NAME.PCX beside it),\n"
                 "and prints its objects, materials and texture cache.\n\n"
                 "  --dump           print the chunk tree and every chunk the loader reads\n"
                 "  --trace          print the loading pass's progress through objects and vertices\n"
                 "  --unknown        with --dump, list chunks the loader does not know\n"
                 "  --terse          with --dump, leave out the lines of chunks it reads and the banner\n"
                 "  --hex            show the bytes of unknown chunks (with --dump)\n"
                 "  --cache OUT.png  write the texture cache as a grey picture of its colour indices,\n"
                 "                   256 texels wide\n"
                 "  --pack FILE.dat  read from this packed data file (default: ondrel.dat in the\n"
                 "                   working directory, when there is one)\n");
}

struct SceneArguments {
    const char* file = nullptr;
    const char* pack = nullptr;
    const char* cache = nullptr;
    bool dump = false, trace = false, unknown = false, terse = false, hex = false;
};

bool parse_arguments(int argc, char** argv, SceneArguments& arguments) {
    struct Flag {
        const char* name;
        bool SceneArguments::*field;
    };
    static const Flag flags[] = {
        {"--dump", &SceneArguments::dump},     {"--trace", &SceneArguments::trace},
        {"--unknown", &SceneArguments::unknown}, {"--terse", &SceneArguments::terse},
        {"--hex", &SceneArguments::hex},
    };
    for (int i = 1; i < argc; ++i) {
        bool matched = false;
        for (const Flag& flag : flags)
            if (!std::strcmp(argv[i], flag.name))
                matched = arguments.*flag.field = true;
        if (matched)
            continue;
        if (!std::strcmp(argv[i], "--pack") || !std::strcmp(argv[i], "--cache")) {
            const char*& value = argv[i][2] == 'p' ? arguments.pack : arguments.cache;
            if (++i == argc)
                return false;
            value = argv[i];
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            return false;
        } else if (!arguments.file) {
            arguments.file = argv[i];
        } else {
            return false;
        }
    }
    return arguments.file != nullptr;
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

void print_materials(const SceneMaterialSummary* materials, int32_t count) {
    std::printf("materials: %d\n", count);
    for (int32_t i = 0; i < count; ++i) {
        const SceneMaterialSummary& m = materials[i];
        std::printf("  %3d \"%s\": ", i, m.name);
        if (!m.mapName[0])
            std::printf("no map\n");
        else if (m.placed)
            std::printf("%s %s, %d x %d, cache offset %d (row %d, column %d)\n", map_kind(m.mapType), m.mapName,
                        m.mapWidth, m.mapHeight, m.cacheOffset, m.cacheOffset / 256, m.cacheOffset % 256);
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
    if (tool_wants_help(argc, argv)) {
        print_help(stdout);
        return 0;
    }
    SceneArguments arguments;
    if (!parse_arguments(argc, argv, arguments)) {
        print_help(stderr);
        return 2;
    }
    if (!tool_mount(arguments.pack))
        return 1;
    std::string name = tool_resource_name(arguments.file);
    if (!res_exists(name.c_str())) {
        std::fprintf(stderr, "ondrelle-tool scene: no such scene: %s\n", arguments.file);
        return 1;
    }
    dumpEnabled = arguments.dump;
    traceEnabled = arguments.trace;
    listUnknownChunks = arguments.unknown;
    terseDump = arguments.terse;
    hexDumpUnknown = arguments.hex;
    scene_keep_material_summary(true);

    Scene scene = {};
    scene_load(&scene, name.c_str());
    if (arguments.dump || arguments.trace)
        std::printf("\n");
    std::printf("%s: %d objects, %d vertices, %d faces, %d materials\n", arguments.file, scene.objectCount,
                scene.vertexCount, scene.faceCount, scene.materialCount);
    print_objects(scene);
    const SceneMaterialSummary* materials;
    int32_t materialCount = scene_material_summary(&materials);
    print_materials(materials, materialCount);
    if (scene.textureCache)
        std::printf("texture cache: %d rows of 256 bytes, %d bytes\n", scene.textureCacheSize / 256,
                    scene.textureCacheSize);
    else
        std::printf("texture cache: none\n");
    bool written = !arguments.cache || !scene.textureCache ||
                   png_write_grey(arguments.cache, scene.textureCache, 256, scene.textureCacheSize / 256);
    if (arguments.cache && !scene.textureCache)
        std::fprintf(stderr, "ondrelle-tool scene: no texture cache to write to %s\n", arguments.cache);
    scene_free(&scene);
    if (!written) {
        std::fprintf(stderr, "ondrelle-tool scene: cannot write %s\n", arguments.cache);
        return 1;
    }
    return 0;
}
