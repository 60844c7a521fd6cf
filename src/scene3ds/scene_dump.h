#pragma once
// Switches of the scene loader's diagnostic dump and trace on the standard output. All are off
// as the program ships; the scene tool and the tests turn them on around scene_load.
#include <cstdint>

extern uint8_t dumpEnabled;        // chunk tree, handler lines, banner, arrangement, memory
extern uint8_t traceEnabled;       // the loading pass's progress through objects and vertices
extern int32_t listUnknownChunks;  // with dumpEnabled: a line for each unlisted chunk
extern int32_t terseDump;          // with dumpEnabled: no line for handled chunks, no banner
extern int32_t hexDumpUnknown;     // unlisted chunks read byte by byte, shown with dumpEnabled

// What a load decided for one material; the load itself releases its material list.
struct SceneMaterialSummary {
    char name[17];
    char mapName[13];
    int8_t mapType;
    int16_t mapWidth, mapHeight;
    int32_t cacheOffset;
    bool placed;                   // the map has an area of its own in the texture cache
};

// For tools: when on, each later scene_load keeps its materials' summary until the next load.
void scene_keep_material_summary(bool keep);
// The summary of the last load (count entries, in file order); 0 when none was kept.
int32_t scene_material_summary(const SceneMaterialSummary** first);
