#pragma once
// Internals shared by the two halves of the resource layer (res.cpp, archive.cpp).
#include "res/res.h"

// The one table of mounted packed data files, owned by res.cpp.
ArchiveSlot* res_slot_table();

