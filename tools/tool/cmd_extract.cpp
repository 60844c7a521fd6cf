// ondrelle-tool extract: copies one entry of a packed data file, read through the resource layer.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "res/res.h"
#include "tool_assets.h"
#include "tool_common.h"

namespace {

const ToolHelp HELP = {
    "extract",
    "usage: ondrelle-tool extract FILE.dat NAME OUT\n",
    "Writes the bytes of entry NAME of packed data file FILE.dat to OUT. NAME is\n"
    "matched as the program matches it, without regard to case (\"gfx\\voxel.tga\";\n"
    "forward slashes are accepted for backslashes).\n",
};

bool is_regular_file(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

int fail(const std::string& message) { return tool_fail(HELP, message); }

// Copies the resource up to its end or the stream's; false when the output fails.
bool copy_resource(ResFile* file, FILE* out, int32_t& copied) {
    char chunk[65536];
    copied = 0;
    int32_t got;
    while ((got = res_read(chunk, 1, sizeof chunk, file)) > 0) {
        if (std::fwrite(chunk, 1, size_t(got), out) != size_t(got))
            return false;
        copied += got;
    }
    return true;
}

}  // namespace

int cmd_extract(int argc, char** argv) {
    if (tool_wants_help(argc, argv)) {
        tool_print_help(HELP, stdout);
        return 0;
    }
    const char* packPath = nullptr;
    const char* entryName = nullptr;
    const char* outPath = nullptr;
    std::string problem;
    if (!tool_parse_arguments(argc, argv, {}, {{"FILE.dat", &packPath}, {"NAME", &entryName}, {"OUT", &outPath}},
                              &problem))
        return tool_usage_error(HELP, problem);
    int slot = tool_mount_file(packPath);
    if (slot < 0)
        return fail(std::string("cannot mount ") + packPath + ": " + tool_mount_error(slot));

    // Only the entry itself: a loose file of the same name must not stand in for it.
    std::string name = entryName;
    if (archive_find(slot, name.c_str()) < 0)
        for (char& c : name)
            if (c == '/')
                c = '\\';
    if (archive_find(slot, name.c_str()) < 0)
        return fail(std::string("no entry \"") + entryName + "\" in " + packPath);
    ResFile* file = res_open(name.c_str());
    if (!file)
        return fail(std::string("cannot open ") + packPath + " again to read the entry");

    FILE* out = std::fopen(outPath, "wb");
    if (!out) {
        res_close(file);
        return fail(std::string("cannot write ") + outPath + ": " + std::strerror(errno));
    }
    int32_t copied = 0;
    bool written = copy_resource(file, out, copied);
    written = (std::fclose(out) == 0) && written;
    int32_t size = res_size(file);
    res_close(file);
    archive_unmount(slot);
    if ((!written || copied != size) && is_regular_file(outPath))
        std::remove(outPath);   // no partial copy that could pass for the entry
    if (!written)
        return fail(std::string("cannot write ") + outPath);
    if (copied != size)
        return fail("entry \"" + name + "\" is cut short: " + packPath + " holds " + std::to_string(copied) +
                    " of its " + std::to_string(size) + " bytes");
    return 0;
}
