#pragma once
// Internals shared by the two halves of the resource layer (res.cpp, archive.cpp).
#include "res/res.h"

// The one table of mounted packed data files, owned by res.cpp.
ArchiveSlot* res_slot_table();


// Opens a host path for reading only when it is a regular file, without waiting on a FIFO; a
// file of another kind is refused with a line on the standard error stream naming label and
// the kind. Null when missing or refused; size, when given, gets the file's length.
FILE* res_open_regular(const char* path, const char* label, int64_t* size);

// Reports a failed read of a stream on the standard error stream, naming label and the
// system's reason (errno as the read left it); nothing when the stream only reached its end.
void res_report_read_error(FILE* stream, const char* label);
