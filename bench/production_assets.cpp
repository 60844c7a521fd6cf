/*
 * Builds the production's assets in a temporary folder and mounts the pack file from there. The
 * first request does all the work and its result is kept, so later callers share one mount, and a
 * failure is not tried again. The folder's path is shared with an exit handler that deletes the
 * files.
 */
#include "production_assets.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "content/assets.h"
#include "common/tool_assets.h"

static std::string assetFolder;

// The folder goes when the benchmarks end; the mounted file may stay open until then.
static void remove_asset_folder() {
    for (const char* name : {"/ondrel.dat", "/ondrel.mo3"})
        unlink((assetFolder + name).c_str());
    rmdir(assetFolder.c_str());
}

static bool make_and_mount() {
    char pattern[] = "/tmp/ondrelle-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("bench: cannot make a temporary folder for the assets");
        return false;
    }
    assetFolder = pattern;
    // Registered before anything is written, so a failed write or mount is cleaned up as well.
    std::atexit(remove_asset_folder);
    std::string error;
    if (!assets_write(assetFolder, false, false, &error)) {
        std::fprintf(stderr, "bench: cannot write the assets to %s: %s\n", assetFolder.c_str(),
                     error.c_str());
        return false;
    }
    const std::string pack = assetFolder + "/ondrel.dat";
    int slot = tool_mount_file(pack.c_str());
    if (slot < 0) {
        std::fprintf(stderr, "bench: cannot mount %s: %s\n", pack.c_str(), tool_mount_error(slot));
        return false;
    }
    return true;
}

bool bench_production_assets() {
    static const bool mounted = make_and_mount();
    return mounted;
}
