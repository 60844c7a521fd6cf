#pragma once
// How the tools see assets: through the same resource layer and packed data file as the program.
#include <string>

#include "common/tool_common.h"

// Mounts the packed data file given with --pack (packOption non-null), else "ondrel.dat" from
// the working directory when one is there, as the program does. False, after the command's
// message, when a given --pack file does not mount.
bool tool_mount(const ToolHelp& help, const char* packOption);

// Mounts a packed data file by any host path, also one too long for a slot's path;
// the slot index or the negative result of archive_mount.
int tool_mount_file(const char* path);

// The reason for a negative archive_mount result, for messages.
const char* tool_mount_error(int code);

// Why path did not mount with that negative result, for messages: "cannot mount PATH: ...".
std::string tool_mount_failure(const char* path, int code);

// The rest of the start of a command that reads one asset: the mount (as tool_mount), the
// user's argument turned into a resource name (tool_resource_name) and the check that a kind
// ("picture", "scene") of that name is there and is not a directory. TOOL_GO_ON with the name,
// else the exit status after the command's message.
int tool_find_asset(const ToolHelp& help, const char* packOption, const char* argument, const char* kind,
                    std::string* name);

// Turns a user's argument into a name for the loaders: a resource name that the layer finds
// (forward slashes accepted for backslashes), else the path of a file on disk, which the layer
// then opens as given. Only that path: names read from inside the file stay confined to the
// working directory. Anything else comes back as given.
std::string tool_resource_name(const char* argument);

// Why the resource named by argument (name, from tool_resource_name) is not there: the layer
// refuses the name, and why, or there is no such kind ("picture", "scene") in the packed data
// file or the working directory.
std::string tool_missing_resource(const char* argument, const std::string& name, const char* kind);
