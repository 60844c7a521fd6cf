/*
 * Sets up the resource layer for a command and turns what the user typed into a name that layer
 * can open. Mounting comes before the name lookup, because the lookup asks the layer what exists.
 * Failures travel as negative codes and are worded separately, so a caller can choose between
 * stopping and warning.
 */
#include "common/tool_assets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "res/res.h"

namespace {

const char* const PROGRAM_PACK = "ondrel.dat";

bool is_regular_file(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool is_directory(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

// A slot keeps at most 39 characters of path, and each entry reopens the file by it; a longer
// path is reached through a descriptor kept open for the rest of the run.
int tool_mount_file(const char* path) {
    // A folder is named in the tool's words (tool_mount_failure), not refused a second time by
    // the resource layer.
    if (is_directory(path))
        return -2;
    // Strictly less, because the terminating zero needs a byte too.
    if (std::strlen(path) < ARCHIVE_NAME_BYTES)
        return archive_mount(path);
    int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return -2;
    char alias[ARCHIVE_NAME_BYTES];
    // On Linux this path names the file already open in this process. The prefix is 14 characters,
    // so the alias stays short however long the real path is.
    std::snprintf(alias, sizeof alias, "/proc/self/fd/%d", descriptor);
    int slot = archive_mount(alias);
    // Closed only on failure: a mounted slot reopens the file through this number, which would
    // otherwise lead nowhere or to some other file that reused it.
    if (slot < 0)
        close(descriptor);
    return slot;
}

const char* tool_mount_error(int code) {
    switch (code) {
    case -1: return "no free slot: 32 packed data files are mounted already";
    case -2: return "the file cannot be opened";
    case -3: return "not a packed data file (no \"WPAK\" at its start)";
    case -4: return "its entry count is not positive";
    case -5: return "the file ends inside its header or tables, or the tables do not fit in memory";
    // Zero and above are slot indexes, hence the success text.
    default: return code < 0 ? "unknown error" : "mounted";
    }
}

// A pack the user names must mount, or the command fails; the default pack is optional, so its
// failure only warns and the result is still true.
bool tool_mount(const ToolHelp& help, const char* packOption) {
    if (!res_initialised())
        res_init();
    if (packOption) {
        int slot = tool_mount_file(packOption);
        if (slot < 0) {
            tool_fail(help, tool_mount_failure(packOption, slot));
            return false;
        }
        return true;
    }
    if (is_regular_file(PROGRAM_PACK)) {
        int slot = archive_mount(PROGRAM_PACK);
        if (slot < 0)   // the program carries on with loose files, and so do the tools
            tool_warn(help, std::string(PROGRAM_PACK) + " not mounted: " + tool_mount_error(slot) +
                                "; reading loose files");
    }
    return true;
}

std::string tool_mount_failure(const char* path, int code) {
    // The directory is tested again here because tool_mount_file gives it the same -2 as a file
    // that cannot be opened.
    if (is_directory(path))
        return std::string("cannot mount ") + path + ": it is a directory, not a packed data file";
    return std::string("cannot mount ") + path + ": " + tool_mount_error(code);
}

int tool_find_asset(const ToolHelp& help, const char* packOption, const char* argument, const char* kind,
                    std::string* name) {
    // tool_mount has already printed its message, so only the exit status is left to return.
    if (!tool_mount(help, packOption))
        return 1;
    // Tested on the raw argument before any lookup, so a directory on disk is refused even when a
    // packed resource has the same name.
    if (is_directory(argument))
        return tool_fail(help, std::string(argument) + " is a directory, not a " + kind + " file");
    *name = tool_resource_name(argument);
    if (!res_exists(name->c_str()))
        return tool_fail(help, tool_missing_resource(argument, *name, kind));
    return TOOL_GO_ON;
}

std::string tool_resource_name(const char* argument) {
    // Needed for callers that come here without going through tool_mount.
    if (!res_initialised())
        res_init();
    std::string name = argument;
    if (res_exists(name.c_str()))
        return name;
    // The spelling as typed wins; only then is "a/b" tried as "a\b".
    std::string backslashed = name;
    for (char& c : backslashed)
        if (c == '/')
            c = '\\';
    if (res_exists(backslashed.c_str()))
        return backslashed;
    // Reached only when neither spelling is a known resource, so a resource takes precedence over
    // a disk file. The name goes back unchanged, to match the path just allowed.
    if (is_regular_file(argument))   // named by the user, so read where it is
        res_allow_host_path(argument);
    return name;
}

std::string tool_missing_resource(const char* argument, const std::string& name, const char* kind) {
    // A refusal is reported first, since "no such file" would hide that the name itself was the
    // obstacle.
    if (const char* refusal = res_name_refusal(name.c_str()))
        return std::string("refused name ") + argument + ": " + refusal +
               " (resource names stay inside the working directory, and no file on disk has that path)";
    return std::string("no such ") + kind + ": " + argument +
           " (neither in the packed data file nor under the working directory)";
}
