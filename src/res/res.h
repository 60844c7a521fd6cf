#pragma once
// Virtual file layer: every asset is read through it, from a mounted packed data file when one
// holds the name, else as a loose file under the working directory.
#include <cstdint>
#include <cstdio>

// An open resource. Reads, seeks and end tests are confined to [start, start + size).
struct ResFile {
    FILE* stream;    // the packed data file for an entry, the file itself for a loose file
    int32_t size;    // length of the resource in bytes
    int32_t start;   // absolute offset of the resource's first byte in the stream
    int32_t pos;     // absolute stream position as the layer keeps it
};

constexpr int ARCHIVE_SLOT_COUNT = 32;
constexpr int ARCHIVE_NAME_BYTES = 40;
constexpr int ARCHIVE_EXTRA_BYTES = 16;

// One mounted packed data file; count 0 means the slot is free.
struct ArchiveSlot {
    char path[ARCHIVE_NAME_BYTES];
    int32_t count;
    int32_t seed;
    char* names;        // count records of 40 bytes; a name ends at its zero or at the record's end
    int32_t* sizes;
    int32_t* offsets;
    uint8_t* extra;     // count records of 16 bytes, kept and never read
};

// Marks the layer initialised and empties every slot. Call once, before mounting.
void res_init();
bool res_initialised();

// Opens a resource by name ("gfx\\voxel.tga"); null when neither packed nor loose. Only regular
// files are opened, without waiting: a directory, FIFO or device in the place of the loose file
// or the packed file counts as missing, with a line on the standard error stream saying so.
ResFile* res_open(const char* name);
// Closes the resource and releases the record; null is allowed and does nothing.
int res_close(ResFile* file);
// Reads whole items only, never past the resource's end; returns the items read. A failing disk
// reads like a file cut short, and is reported once per resource on the standard error stream
// with the system's reason.
int32_t res_read(void* buffer, uint32_t itemSize, int32_t count, ResFile* file);
// origin 0 from the start, 1 from the current position, 2 from the end; 0 or -1 (unchanged).
int res_seek(ResFile* file, int32_t offset, int origin);
int res_getc(ResFile* file);
int res_eof(ResFile* file);
int32_t res_tell(const ResFile* file);
int32_t res_size(const ResFile* file);
bool res_exists(const char* name);

// A loose name that is not found as written is matched without regard to case, folder by folder,
// which reads each folder's listing. Between hold and release, every listing read is kept and
// searched in memory, so that a load looking up many names (a scene's texture maps) reads each
// folder once; files added or removed meanwhile may go unseen. Holds nest; the last release
// forgets the listings.
void res_listings_hold();
void res_listings_release();

// Tools run on a user's own files may name them by plain host path (absolute, or outside the
// working directory). The demo never enables this: names that come from asset files stay
// confined to the working directory.
void res_allow_host_paths(bool allowed);
// Opens this one host path as given, for a file the user named; every other name, such as one
// read from inside that file, stays confined. res_init forgets the paths allowed so far.
void res_allow_host_path(const char* path);
// Why the layer will not look for a name under the working directory (empty, absolute, a drive
// prefix, a step outward with "..", an empty component), or null when it will.
const char* res_name_refusal(const char* name);

// Packed data files ("WPAK"). mount returns the slot 0..31 or -1 no free slot, -2 cannot open
// (or name of 40 characters or more), -3 bad magic, -4 count not positive, -5 tables cannot be
// held (the file ends inside its header or tables, or the heap refuses them).
int archive_mount(const char* name);
void archive_unmount(int slot);
// XORs the buffer with the generator's sequence from seed; restores the generator afterwards.
void archive_scramble(void* buffer, int32_t seed, int32_t length);
// The last entry of a mounted slot whose name matches (as res_open compares), or -1.
int archive_find(int slot, const char* name);
// Read-only view of a slot, for tools; null for an index outside 0..31.
const ArchiveSlot* archive_slot(int slot);
