// ondrelle-tool make-assets: generates every asset of the production into a directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/tool_common.h"
#include "content/assets.h"
#include "tool/commands.h"

namespace {

// Decides whether the asset directory needs regenerating and, if so, hands the whole job to
// assets_write. The decision compares modification times: the running executable against the three
// main outputs. Asking for loose files, previews or a forced run skips the comparison.
const ToolHelp HELP = {
    "make-assets",
    "usage: ondrelle-tool make-assets DIR [--loose] [--preview] [--force]\n",
    "Generates every picture, sprite, scene and texture map of the production and\n"
    "writes them, packed with scrambled tables, to DIR/ondrel.dat, the music to\n"
    "DIR/ondrel.mo3 and the desktop entry's icon to DIR/ondrelle.png. The same bytes\n"
    "on every run.\n\n"
    "  --loose    also write every asset as a loose file (DIR/gfx/..., texture maps\n"
    "             at the top of DIR), as the demo finds them without ondrel.dat\n"
    "  --preview  also write a PNG of every picture to DIR/preview/\n"
    "  --force    regenerate even when the outputs are newer than this tool\n",
};

// Returns false when stat fails, for instance on a missing file, and then leaves *when unset.
bool modified_time(const char* path, struct timespec* when) {
    struct stat info;
    if (stat(path, &info) != 0)
        return false;
    *when = info.st_mtim;
    return true;
}

// Nanoseconds count only when the seconds tie: 6 s 100 ns is newer than 5 s 900 ns. Equal times
// are not newer.
bool newer(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// The outputs depend only on this program, so they are current when newer than it.
bool outputs_current(const std::string& dir) {
    // The && chain stops at the first file that cannot be read, so a missing output means a
    // rebuild and newer never sees an unset time.
    struct timespec tool, pack, music, icon;
    return modified_time("/proc/self/exe", &tool) &&
           modified_time((dir + "/ondrel.dat").c_str(), &pack) &&
           modified_time((dir + "/ondrel.mo3").c_str(), &music) &&
           modified_time((dir + "/ondrelle.png").c_str(), &icon) && newer(pack, tool) &&
           newer(music, tool) && newer(icon, tool);
}

}  // namespace

int cmd_make_assets(int argc, char** argv) {
    const char* dir = nullptr;
    bool loose = false, previews = false, force = false;
    int status = tool_start(HELP, argc, argv, {{"--loose", &loose}, {"--preview", &previews}, {"--force", &force}},
                            {{"DIR", &dir}});
    if (status != TOOL_GO_ON)
        return status;
    // The time check knows nothing of loose files or previews, so a request for either goes on to
    // generation even when the three main outputs are current.
    if (!force && !loose && !previews && outputs_current(dir)) {
        std::printf("%s is up to date\n", dir);
        return 0;
    }
    std::string error;
    if (!assets_write(dir, loose, previews, &error))
        return tool_fail(HELP, error);
    std::printf("wrote %s/ondrel.dat, %s/ondrel.mo3 and %s/ondrelle.png%s\n", dir, dir, dir,
                loose ? " and the loose files" : "");
    return 0;
}
