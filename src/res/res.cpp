// Virtual file layer: resource lookup over the mounted packed data files, then loose files
// under the working directory, and bounded reads over a buffered stream.
#include "res/res.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "res/res_local.h"

// A resource's stream reads through a buffer of its own, larger than the standard one, so that
// a walk over a scene's chunks takes few system calls.
static constexpr int RES_STREAM_BUFFER_BYTES = 64 * 1024;
static constexpr int RES_SKIP_READ_BYTES = 4096;

// What res_open allocates: the record the callers see, then its stream's buffer, which must
// live as long as the stream, and what a message about the resource names it by.
struct OpenResource {
    ResFile file;    // first, so that the record's address is the allocation's
    char buffer[RES_STREAM_BUFFER_BYTES];
    std::string label;         // the resource's name, and the packed file's for an entry
    bool readErrorReported;    // a failing disk is reported once per open resource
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

// While held, the listing of each folder that a lookup ignoring case searches is read once and
// kept, keyed by the entries' lower-case names.
using FolderListing = std::multimap<std::string, std::string>;
static int listingHolds = 0;
static std::map<std::string, FolderListing> heldListings;

void res_listings_hold() {
    ++listingHolds;
}

void res_listings_release() {
    assert(listingHolds > 0);
    if (--listingHolds == 0)
        heldListings.clear();
}

static std::string lower_name(const std::string& name) {
    std::string lower(name);
    for (char& c : lower)
        c = lower_ascii(c);
    return lower;
}

static std::vector<std::string> read_listing(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir))
        names.push_back(entry->d_name);
    closedir(dir);
    return names;
}

static const FolderListing& held_listing(const std::string& directory) {
    auto held = heldListings.find(directory);
    if (held != heldListings.end())
        return held->second;
    FolderListing& listing = heldListings[directory];
    for (const std::string& name : read_listing(directory))
        listing.emplace(lower_name(name), name);
    return listing;
}

// The entries of directory whose names equal component but for the case of A to Z, in byte
// order, so that the choice does not depend on the order of the directory.
static std::vector<std::string> matches_ignoring_case(const std::string& directory, const std::string& component) {
    std::vector<std::string> found;
    if (listingHolds > 0) {
        auto range = held_listing(directory).equal_range(lower_name(component));
        for (auto match = range.first; match != range.second; ++match)
            found.push_back(match->second);
    } else {
        for (const std::string& entry : read_listing(directory))
            if (same_ignoring_case(entry.c_str(), component.c_str()))
                found.push_back(entry);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// What kind of file the mode describes, for a message about one that is not regular.
static const char* file_kind(mode_t mode) {
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a file of another kind";
}

enum class Opened { File, Missing, Refused };

// Opens path for reading as a stream through the given buffer, but only a regular file: the
// open does not wait (a FIFO with no writer would block it) and the kind of file is taken from
// the open handle, so that nothing can be swapped in between a test and the open. Missing:
// no such file; Refused: it cannot be opened, or something other than a regular file stands
// there, which is said on the standard error stream under label.
static Opened open_regular_stream(const char* path, const char* label, char* buffer, FILE** stream,
                                  int64_t* size) {
    int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return (errno == ENOENT || errno == ENOTDIR) ? Opened::Missing : Opened::Refused;
    struct stat info;
    if (fstat(descriptor, &info) != 0) {
        close(descriptor);
        return Opened::Refused;
    }
    if (!S_ISREG(info.st_mode)) {
        std::fprintf(stderr, "%s: refused: it is %s, not a regular file\n", label, file_kind(info.st_mode));
        close(descriptor);
        return Opened::Refused;
    }
    int flags = fcntl(descriptor, F_GETFL);
    if (flags >= 0)
        fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    *stream = fdopen(descriptor, "rb");
    if (!*stream) {
        close(descriptor);
        return Opened::Refused;
    }
    std::setvbuf(*stream, buffer, _IOFBF, RES_STREAM_BUFFER_BYTES);
    *size = int64_t(info.st_size);
    return Opened::File;
}

FILE* res_open_regular(const char* path, const char* label, int64_t* size) {
    FILE* stream = nullptr;
    int64_t ignored;
    if (open_regular_stream(path, label, nullptr, &stream, size ? size : &ignored) != Opened::File)
        return nullptr;
    return stream;
}

// A loose file is one resource, whose size must fit the record's 32 bits.
static Opened open_loose_file(const char* path, OpenResource* open) {
    int64_t size = 0;
    Opened opened = open_regular_stream(path, open->label.c_str(), open->buffer, &open->file.stream, &size);
    if (opened != Opened::File)
        return opened;
    if (size > INT32_MAX) {
        std::fclose(open->file.stream);
        open->file.stream = nullptr;
        return Opened::Refused;   // beyond what a resource's 32-bit size can describe
    }
    open->file.size = int32_t(size);
    return opened;
}

// Opens components[index...] below directory, matched without regard to case; several
// directories may match one component ("gfx" and "GFX"), so each is tried in turn, and the
// first that holds the rest is taken.
static Opened open_ignoring_case(const std::string& directory, const std::vector<std::string>& components,
                                 size_t index, OpenResource* open) {
    if (index == components.size())
        return open_loose_file(directory.c_str(), open);
    std::string prefix = directory.empty() ? "" : directory + "/";
    for (const std::string& match : matches_ignoring_case(directory, components[index])) {
        Opened opened = open_ignoring_case(prefix + match, components, index + 1, open);
        if (opened != Opened::Missing)
            return opened;
    }
    return Opened::Missing;
}

// Opens the loose file of a resource name under the working directory: the exact path when it
// exists, else each component matched without regard to case (assets often come upper case).
static void open_loose(const char* name, OpenResource* open) {
    std::vector<std::string> components;
    if (split_components(name, components)) {
        if (name[0] && host_path_allowed(name))   // names from asset files must not leave the working directory
            open_loose_file(name, open);
        return;
    }
    std::string path;
    for (const std::string& component : components)
        path += (path.empty() ? "" : "/") + component;
    if (open_loose_file(path.c_str(), open) == Opened::Missing)
        open_ignoring_case("", components, 0, open);
}

void res_report_read_error(FILE* stream, const char* label) {
    int reason = errno;
    if (std::ferror(stream))
        std::fprintf(stderr, "%s: read error: %s\n", label, std::strerror(reason));
}

// ---- opening ----

static bool open_entry(OpenResource* open, const char* name) {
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
    ResFile* file = &open->file;
    file->start = slot.offsets[entryFound];
    file->pos = file->start;
    open->label = std::string(name) + " (in " + slot.path + ")";
    int64_t packedSize;
    if (open_regular_stream(slot.path, slot.path, open->buffer, &file->stream, &packedSize) == Opened::File &&
        std::fseek(file->stream, file->start, SEEK_SET) != 0) {
        std::fclose(file->stream);
        file->stream = nullptr;
    }
    file->size = slot.sizes[entryFound];
    return true;
}

ResFile* res_open(const char* name) {
    assert(name);
    OpenResource* open = new (std::nothrow) OpenResource;   // the buffer needs no clearing
    if (!open)
        return nullptr;
    ResFile* file = &open->file;
    *file = ResFile{};
    open->readErrorReported = false;
    if (!open_entry(open, name)) {
        open->label = name;
        open_loose(name, open);
        file->start = 0;
        file->pos = 0;
    }
    if (!file->stream) {
        delete open;
        return nullptr;
    }
    return file;
}

// Closing nothing is allowed, as with free: a loader's clean-up need not test what it opened.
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

// A read that delivered less than was asked: at the stream's end the resource is only short,
// and its reads come out short as a short file's do; on a failing disk the same holds, and the
// failure is reported once, naming the resource and the system's reason.
static void note_short_read(ResFile* file) {
    OpenResource* open = reinterpret_cast<OpenResource*>(file);
    if (!std::ferror(file->stream) || open->readErrorReported)
        return;
    open->readErrorReported = true;
    res_report_read_error(file->stream, open->label.c_str());
}

// Counts only the whole items that the stream really delivered, and moves pos by the bytes it
// consumed, so that a packed file shorter than its directory never passes stale bytes for data.
int32_t res_read(void* buffer, uint32_t itemSize, int32_t count, ResFile* file) {
    assert(file && (buffer || itemSize == 0 || count <= 0));
    if (itemSize == 0 || count <= 0)
        return 0;
    int64_t left = int64_t(resource_end(file)) - file->pos;
    if (int64_t(itemSize) * count > left)
        count = int32_t(left / itemSize);
    if (count <= 0)
        return 0;
    size_t wanted = size_t(itemSize) * size_t(count);
    size_t got = std::fread(buffer, 1, wanted, file->stream);
    if (got < wanted)
        note_short_read(file);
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
    size_t got = std::fread(skipped, 1, size_t(step), file->stream);
    if (got != size_t(step)) {
        note_short_read(file);
        file->pos += int32_t(got);   // the stream moved by what it delivered; the seek puts it back
        return false;
    }
    file->pos = int32_t(target);
    return true;
}

int res_seek(ResFile* file, int32_t offset, int origin) {
    assert(file);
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
    assert(file);
    if (file->pos >= resource_end(file))
        return -1;
    int c = std::fgetc(file->stream);
    if (c != EOF)
        ++file->pos;
    else
        note_short_read(file);
    return c;
}

// The end of the resource, or of the stream before it (a packed file shorter than its
// directory), or a failed read.
int res_eof(ResFile* file) {
    assert(file);
    if (file->pos >= resource_end(file) || std::feof(file->stream) || std::ferror(file->stream))
        return -1;
    return 0;
}

int32_t res_tell(const ResFile* file) {
    assert(file);
    return file->pos - file->start;
}

int32_t res_size(const ResFile* file) {
    assert(file);
    return file->size;
}
