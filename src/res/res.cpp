// Virtual file layer: resource lookup over the mounted packed data files, then loose files
// under the working directory, and bounded reads over a buffered stream.
#include "res/res.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "res/res_local.h"

// A resource's stream reads through a buffer of its own, larger than the standard one, so that
// a walk over a scene's chunks takes few system calls.
enum { RES_STREAM_BUFFER_BYTES = 64 * 1024, RES_SKIP_READ_BYTES = 4096 };

// What res_open allocates: the record the callers see, then its stream's buffer, which must
// live as long as the stream.
struct OpenResource {
    ResFile file;    // first, so that the record's address is the allocation's
    char buffer[RES_STREAM_BUFFER_BYTES];
};

static ArchiveSlot archiveSlots[ARCHIVE_SLOT_COUNT];
static bool resInitialised = false;
static bool hostPathsAllowed = false;
static std::vector<std::string> allowedHostPaths;

ArchiveSlot* res_slot_table() {
    return archiveSlots;
}

void res_init() {
    resInitialised = true;
    allowedHostPaths.clear();
    for (ArchiveSlot& slot : archiveSlots) {
        slot.count = 0;
        std::memset(slot.path, 0, sizeof slot.path);
    }
}

bool res_initialised() {
    return resInitialised;
}

void res_allow_host_paths(bool allowed) {
    hostPathsAllowed = allowed;
}

void res_allow_host_path(const char* path) {
    allowedHostPaths.push_back(path);
}

static bool host_path_allowed(const char* name) {
    return hostPathsAllowed || std::find(allowedHostPaths.begin(), allowedHostPaths.end(), name) != allowedHostPaths.end();
}

static char lower_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

static bool same_ignoring_case(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (lower_ascii(*a) != lower_ascii(*b))
            return false;
    return *a == *b;
}

// Compares a names record with a whole name, ignoring case. A record need not hold its
// terminator: it then ends with its 40th byte.
static bool name_matches(const char* record, const char* name) {
    int i = 0;
    for (; i < ARCHIVE_NAME_BYTES && record[i]; ++i)
        if (lower_ascii(record[i]) != lower_ascii(name[i]))
            return false;
    return name[i] == '\0';
}

// An entry that cannot describe bytes of a file (negative, or ending past 2^31) is never matched.
static bool entry_usable(const ArchiveSlot& slot, int entry) {
    int32_t offset = slot.offsets[entry], size = slot.sizes[entry];
    return offset >= 0 && size >= 0 && int64_t(offset) + size <= INT32_MAX;
}

int archive_find(int slotIndex, const char* name) {
    if (slotIndex < 0 || slotIndex >= ARCHIVE_SLOT_COUNT || !name)
        return -1;
    const ArchiveSlot& slot = archiveSlots[slotIndex];
    int found = -1;
    for (int entry = 0; entry < slot.count; ++entry)   // the last entry of the name wins
        if (name_matches(slot.names + size_t(entry) * ARCHIVE_NAME_BYTES, name) && entry_usable(slot, entry))
            found = entry;
    return found;
}

// ---- loose files ----

static bool has_drive_prefix(const char* name) {
    return ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':';
}

// Splits a name into the components of a path under the working directory; the reason when it
// cannot be one, else null.
static const char* split_components(const char* name, std::vector<std::string>& components) {
    if (!name[0])
        return "it is empty";
    if (has_drive_prefix(name))
        return "it starts with a drive prefix";
    std::string current;
    for (const char* c = name;; ++c) {
        if (*c == '\\' || *c == '/' || *c == '\0') {
            if (current.empty())
                return c == name ? "it is absolute" : "it has an empty component (a doubled or trailing separator)";
            if (current == "..")
                return "it steps out of the working directory with \"..\"";
            components.push_back(current);
            current.clear();
            if (*c == '\0')
                return nullptr;
        } else {
            current += *c;
        }
    }
}

const char* res_name_refusal(const char* name) {
    std::vector<std::string> components;
    return split_components(name, components);
}

static bool path_exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The entries of directory whose names equal component but for the case of A to Z, in byte
// order, so that the choice does not depend on the order of the directory.
static std::vector<std::string> matches_ignoring_case(const std::string& directory, const std::string& component) {
    std::vector<std::string> found;
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (!dir)
        return found;
    while (const dirent* entry = readdir(dir))
        if (same_ignoring_case(entry->d_name, component.c_str()))
            found.push_back(entry->d_name);
    closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

// Resolves components[index...] below directory; several directories may match one component
// ("gfx" and "GFX"), so each is tried in turn.
static bool resolve_ignoring_case(const std::string& directory, const std::vector<std::string>& components,
                                  size_t index, std::string& path) {
    if (index == components.size()) {
        path = directory;
        return path_exists(path);
    }
    std::string prefix = directory.empty() ? "" : directory + "/";
    for (const std::string& match : matches_ignoring_case(directory, components[index]))
        if (resolve_ignoring_case(prefix + match, components, index + 1, path))
            return true;
    return false;
}

// Maps a resource name to a host path under the working directory: the exact path when it
// exists, else each component matched without regard to case (assets often come upper case).
static bool loose_path(const char* name, std::string& path) {
    std::vector<std::string> components;
    if (split_components(name, components)) {
        if (!name[0] || !host_path_allowed(name))
            return false;   // names from asset files must not leave the working directory
        path = name;
        return true;
    }
    path.clear();
    for (const std::string& component : components)
        path += (path.empty() ? "" : "/") + component;
    return path_exists(path) || resolve_ignoring_case("", components, 0, path);
}

// Opens a stream for reading through the given buffer.
static FILE* open_stream(const char* path, char* buffer) {
    FILE* stream = std::fopen(path, "rb");
    if (stream)
        std::setvbuf(stream, buffer, _IOFBF, RES_STREAM_BUFFER_BYTES);
    return stream;
}

static FILE* open_regular_file(const std::string& path, int32_t& size, char* buffer) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > INT32_MAX)
        return nullptr;   // directories, devices and pipes are no resources
    FILE* stream = open_stream(path.c_str(), buffer);
    if (!stream)
        return nullptr;
    // The length of the file opened, taken without moving the stream: a seek to its end and
    // back would read the last block for nothing.
    if (fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > INT32_MAX) {
        std::fclose(stream);
        return nullptr;
    }
    size = int32_t(info.st_size);
    return stream;
}

// ---- opening ----

static bool open_entry(ResFile* file, const char* name, char* buffer) {
    int slotFound = -1, entryFound = -1;
    for (int slot = 0; slot < ARCHIVE_SLOT_COUNT; ++slot) {   // the highest slot holding it wins
        int entry = archive_find(slot, name);
        if (entry >= 0) {
            slotFound = slot;
            entryFound = entry;
        }
    }
    if (slotFound < 0)
        return false;
    const ArchiveSlot& slot = archiveSlots[slotFound];
    file->size = slot.sizes[entryFound];
    file->start = slot.offsets[entryFound];
    file->pos = file->start;
    file->stream = open_stream(slot.path, buffer);
    if (file->stream && std::fseek(file->stream, file->start, SEEK_SET) != 0) {
        std::fclose(file->stream);
        file->stream = nullptr;
    }
    return true;
}

ResFile* res_open(const char* name) {
    if (!name)
        return nullptr;
    OpenResource* open = new (std::nothrow) OpenResource;   // the buffer needs no clearing
    if (!open)
        return nullptr;
    ResFile* file = &open->file;
    *file = ResFile{};
    if (!open_entry(file, name, open->buffer)) {
        std::string path;
        if (loose_path(name, path))
            file->stream = open_regular_file(path, file->size, open->buffer);
        file->start = 0;
        file->pos = 0;
    }
    if (!file->stream) {
        delete open;
        return nullptr;
    }
    return file;
}

int res_close(ResFile* file) {
    if (file) {
        std::fclose(file->stream);
        delete reinterpret_cast<OpenResource*>(file);
    }
    return 0;
}

bool res_exists(const char* name) {
    if (!resInitialised)
        res_init();
    ResFile* file = res_open(name);
    if (!file)
        return false;
    res_close(file);
    return true;
}

// ---- reading and seeking ----

static int32_t resource_end(const ResFile* file) {
    return file->start + file->size;
}

// Counts only the whole items that the stream really delivered, and moves pos by the bytes it
// consumed, so that a packed file shorter than its directory never passes stale bytes for data.
int32_t res_read(void* buffer, uint32_t itemSize, int32_t count, ResFile* file) {
    if (itemSize == 0 || count <= 0)
        return 0;
    int64_t left = int64_t(resource_end(file)) - file->pos;
    if (int64_t(itemSize) * count > left)
        count = int32_t(left / itemSize);
    if (count <= 0)
        return 0;
    size_t got = std::fread(buffer, 1, size_t(itemSize) * size_t(count), file->stream);
    file->pos += int32_t(got);
    return int32_t(got / itemSize);
}

// A short step forward is read over instead: its bytes are mostly in the stream's buffer
// already, while every seek of the stream costs a system call. False when the step is not
// short or the stream ends within it (the seek then puts the stream where it belongs).
static bool skip_by_reading(ResFile* file, int64_t target) {
    char skipped[RES_SKIP_READ_BYTES];
    const int64_t step = target - file->pos;
    if (step <= 0 || step > RES_SKIP_READ_BYTES || std::feof(file->stream))
        return false;
    if (std::fread(skipped, 1, size_t(step), file->stream) != size_t(step))
        return false;
    file->pos = int32_t(target);
    return true;
}

int res_seek(ResFile* file, int32_t offset, int origin) {
    int64_t target;
    switch (origin) {
    case 0: target = int64_t(file->start) + offset; break;
    case 1: target = int64_t(file->pos) + offset; break;
    case 2: target = int64_t(resource_end(file)) + offset; break;
    default: target = file->pos; break;   // moves nothing, only tests the position
    }
    if (target < file->start || target > resource_end(file))
        return -1;   // a position exactly at the end is allowed
    if (origin < 0 || origin > 2)
        return 0;
    // The stream stands at pos. A seek to where it stands needs no system call, unless a read
    // has met the stream's end: then the seek runs, since it clears the end indicator.
    if (target == file->pos && !std::feof(file->stream))
        return 0;
    if (skip_by_reading(file, target))
        return 0;
    if (std::fseek(file->stream, long(target), SEEK_SET) != 0)
        return -1;
    file->pos = int32_t(target);
    return 0;
}

int res_getc(ResFile* file) {
    if (file->pos >= resource_end(file))
        return -1;
    int c = std::fgetc(file->stream);
    if (c != EOF)
        ++file->pos;
    return c;
}

// The end of the resource, or of the stream before it (a packed file shorter than its
// directory), or a failed read.
int res_eof(ResFile* file) {
    if (file->pos >= resource_end(file) || std::feof(file->stream) || std::ferror(file->stream))
        return -1;
    return 0;
}

int32_t res_tell(const ResFile* file) {
    return file->pos - file->start;
}

int32_t res_size(const ResFile* file) {
    return file->size;
}
