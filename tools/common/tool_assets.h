#pragma once
// How the tools see assets: through the same resource layer and packed data file as the program.
#include <string>

// Mounts the packed data file given with --pack (packOption non-null), else "ondrel.dat" from
// the working directory when one is there, as the program does. False, after a message on the
// standard error stream, when a given --pack file does not mount.
bool tool_mount(const char* packOption);

// Mounts a packed data file by any host path, also one too long for a slot's path;
// the slot index or the negative result of archive_mount.
int tool_mount_file(const char* path);

// The reason for a negative archive_mount result, for messages.
const char* tool_mount_error(int code);

// Turns a user's argument into a name for the loaders: a resource name that the layer finds
// (forward slashes accepted for backslashes), else a plain host path to a file on disk, for
// which host paths are enabled in the layer. Anything else comes back as given.
std::string tool_resource_name(const char* argument);
