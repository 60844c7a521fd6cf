#pragma once
// Internals shared by the two halves of the resource layer (res.cpp, archive.cpp).
#include "res/res.h"

// The one table of mounted packed data files, owned by res.cpp.
ArchiveSlot* res_slot_table();

// True when the first ARCHIVE_NAME_BYTES of a names record, up to its terminator, equal the
// whole of name without regard to the case of A to Z.
bool res_name_matches(const char* record, const char* name);
