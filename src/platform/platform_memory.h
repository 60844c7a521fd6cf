#pragma once
// Controls of the in-memory backend (platform_memory()): no window and no device; the caller
// sets the music position and the clock, and reads what was presented. Every operation is
// written to the log, so that tests can check the order of start-up and shutdown.
#include <cstdint>
#include <string>
#include <vector>

struct MemoryPlatform {
    std::vector<std::string> log;
    uint32_t version;            // what audioVersion reports
    bool initFails;
    bool consoleOpenFails;
    uint32_t position;           // what audioPosition reports
    uint32_t timer;              // what timerMs reports next
    uint32_t timerStep;          // added to timer after every read
    int keyAfterUpdates;         // the key is pending after this many console updates (-1: never)
    int slidePolls;              // is-sliding answers true this many times after a slide starts
    int updates;                 // console updates so far
    int slideLeft;
    const uint32_t* shown;       // the console's pixels as of the latest update (320x200)
};

// The backend's state; reset to defaults (version right, timer step 1 ms, key after one update).
MemoryPlatform& platform_memory_state();
void platform_memory_reset();
// Appends to the log, for test doubles that stand in for scene modules.
void platform_memory_note(const std::string& entry);
