#pragma once
// Writer of Extended Module (XM) files: the records a composition fills in and the one
// function that lays them out as the file's bytes. One sample per instrument, 16-bit.
#include <cstdint>
#include <string>
#include <vector>

// XM note numbers: 1 is C-0, 49 is C-4, 97 releases the note (key off).
const int XM_NOTE_OFF = 97;
const int XM_MAX_ENVELOPE_POINTS = 12;

// One cell of a pattern; 0 in a field means "nothing there".
struct XmCell {
    uint8_t note;        // 1..96, or XM_NOTE_OFF
    uint8_t instrument;  // 1-based
    uint8_t volume;      // volume column byte (0x10..0x50 sets the volume 0..64)
    uint8_t effect;      // effect type
    uint8_t param;       // effect parameter
};

struct XmPattern {
    int rows;
    std::vector<XmCell> cells;  // rows x channels, row-major
};

// Envelope points are (tick, value 0..64); flags: bit 0 on, bit 1 sustain, bit 2 loop.
struct XmEnvelope {
    int pointCount;
    uint16_t points[XM_MAX_ENVELOPE_POINTS][2];
    uint8_t sustainPoint;
    uint8_t loopStart;
    uint8_t loopEnd;
    uint8_t flags;
};

const uint8_t XM_LOOP_NONE = 0;
const uint8_t XM_LOOP_FORWARD = 1;

struct XmSample {
    std::string name;
    std::vector<int16_t> data;
    uint32_t loopStart;   // in sample frames
    uint32_t loopLength;  // in sample frames; 0 with XM_LOOP_NONE
    uint8_t loopType;
    uint8_t volume;       // 0..64
    int8_t finetune;      // 1/128 semitone
    uint8_t panning;      // 0 left .. 255 right
    int8_t relativeNote;  // semitones added to every note played
};

struct XmInstrument {
    std::string name;
    XmSample sample;
    XmEnvelope volumeEnvelope;
    XmEnvelope panEnvelope;
    uint8_t vibratoType;
    uint8_t vibratoSweep;
    uint8_t vibratoDepth;
    uint8_t vibratoRate;
    uint16_t fadeout;  // volume lost per tick after key off, of 32768
};

struct XmModule {
    std::string name;
    int channels;  // even, 2..32
    int speed;     // ticks per row
    int bpm;
    int restartOrder;
    std::vector<uint8_t> orders;  // pattern index of each order, at most 256
    std::vector<XmPattern> patterns;
    std::vector<XmInstrument> instruments;  // at most 128
};

// The whole file. Asserts on records that the format cannot hold.
std::vector<uint8_t> xm_write(const XmModule& module);
