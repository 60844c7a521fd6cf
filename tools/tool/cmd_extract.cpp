// ondrelle-tool extract: copies one entry of a packed data file, read through the resource layer.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/tool_assets.h"
#include "common/tool_common.h"
#include "res/res.h"
#include "tool/commands.h"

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
    const char* packPath = nullptr;
    const char* entryName = nullptr;
    const char* outPath = nullptr;
    int status = tool_start(HELP, argc, argv, {}, {{"FILE.dat", &packPath}, {"NAME", &entryName}, {"OUT", &outPath}});
    if (status != TOOL_GO_ON)
        return status;
    int slot = tool_mount_file(packPath);
    if (slot < 0)
        return fail(tool_mount_failure(packPath, slot));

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
        return tool_write_failed(HELP, outPath);
    }
    int32_t copied = 0;
    bool written = copy_resource(file, out, copied);
    int writeError = written ? 0 : errno;
    if (std::fclose(out) != 0 && written) {
        written = false;
        writeError = errno;
    }
    int32_t size = res_size(file);
    res_close(file);
    archive_unmount(slot);
    if ((!written || copied != size) && is_regular_file(outPath))
        std::remove(outPath);   // no partial copy that could pass for the entry
    if (!written) {
        errno = writeError;
        return tool_write_failed(HELP, outPath);
    }
    if (copied != size)
        return fail("entry \"" + name + "\" is cut short: " + packPath + " holds " + std::to_string(copied) +
                    " of its " + std::to_string(size) + " bytes");
    return 0;
}
