// XM layout: a 60-byte preamble, the song header with the order table, the packed patterns,
// then each instrument with its sample header and delta-coded sample data.
#include "formats/music_xm.h"

#include <cassert>

#include "base/byte_order.h"

namespace {

// The size field itself, eight 16-bit fields and 256 order bytes: 4 + 16 + 256 = 276. The order
// table is stored at full length however few orders the module has.
const int XM_HEADER_SIZE = 276;      // from the header-size field to the end of the order table
const int XM_INSTRUMENT_SIZE = 263;  // instrument header as FT2 writes it, sample headers apart
const int XM_SAMPLE_HEADER_SIZE = 40;
const int XM_PATTERN_HEADER_SIZE = 9;
const uint16_t XM_VERSION = 0x0104;
const uint16_t XM_FLAG_LINEAR_FREQUENCIES = 1;
const uint8_t XM_SAMPLE_16_BIT = 0x10;

// Keeps the low 8 bits, so a negative value goes out in two's complement: -1 becomes 0xFF.
void put8(std::vector<uint8_t>& out, int value) { out.push_back(static_cast<uint8_t>(value)); }

// Fixed-size text field, padded with zeros (truncated if longer).
void put_text(std::vector<uint8_t>& out, const std::string& text, size_t size) {
    // A text that fills the field gets no terminating zero; the 17-character signature of the song
    // header fits exactly this way.
    for (size_t i = 0; i < size; ++i)
        out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

void put_song_header(std::vector<uint8_t>& out, const XmModule& module) {
    put_text(out, "Extended Module: ", 17);
    put_text(out, module.name, 20);
    put8(out, 0x1A);
    put_text(out, "ondrelle-tool", 20);
    append16le(out, XM_VERSION);
    append32le(out, XM_HEADER_SIZE);
    // The count has to be stored apart from the table, because the zeros that pad the table would
    // also read as pattern 0.
    append16le(out, module.orders.size());
    append16le(out, module.restartOrder);
    append16le(out, module.channels);
    append16le(out, module.patterns.size());
    append16le(out, module.instruments.size());
    append16le(out, XM_FLAG_LINEAR_FREQUENCIES);
    append16le(out, module.speed);
    append16le(out, module.bpm);
    for (int i = 0; i < 256; ++i)
        put8(out, i < static_cast<int>(module.orders.size()) ? module.orders[i] : 0);
}

// A cell is one flag byte naming the fields that follow, then those fields.
void put_cell(std::vector<uint8_t>& out, const XmCell& cell) {
    // Effect and parameter travel as a pair, so effect 0 with a parameter is kept, and so is an
    // effect whose parameter is 0.
    const bool hasEffect = cell.effect || cell.param;
    // The top bit marks a packed cell and is set even when no field follows. Note 49 with
    // instrument 1 becomes 0x83, 49, 1; an empty cell is the single byte 0x80.
    uint8_t flags = 0x80;
    if (cell.note) flags |= 0x01;
    if (cell.instrument) flags |= 0x02;
    if (cell.volume) flags |= 0x04;
    if (hasEffect) flags |= 0x08 | 0x10;
    put8(out, flags);
    if (cell.note) put8(out, cell.note);
    if (cell.instrument) put8(out, cell.instrument);
    if (cell.volume) put8(out, cell.volume);
    if (hasEffect) {
        put8(out, cell.effect);
        put8(out, cell.param);
    }
}

// Packs the cells into a buffer of their own first, because their byte count stands in the pattern
// header ahead of them. Cells go out row by row, channel by channel, as XmPattern holds them.
void put_pattern(std::vector<uint8_t>& out, const XmPattern& pattern, int channels) {
    assert(pattern.rows >= 1 && pattern.rows <= 256);
    assert(pattern.cells.size() == static_cast<size_t>(pattern.rows * channels));
    std::vector<uint8_t> packed;
    for (const XmCell& cell : pattern.cells)
        put_cell(packed, cell);
    // A cell takes at most 6 bytes, so 256 rows of 32 channels reach 49152 and fit the 16-bit size
    // field.
    assert(packed.size() <= 0xFFFF);
    append32le(out, XM_PATTERN_HEADER_SIZE);
    put8(out, 0);  // packing type
    append16le(out, pattern.rows);
    append16le(out, packed.size());
    out.insert(out.end(), packed.begin(), packed.end());
}

// Writes all 12 slots, 48 bytes per envelope, with zeros after the last used point, since the
// fields that follow sit at fixed offsets. put_instrument stores the number of points in use.
void put_envelope_points(std::vector<uint8_t>& out, const XmEnvelope& envelope) {
    assert(envelope.pointCount >= 0 && envelope.pointCount <= XM_MAX_ENVELOPE_POINTS);
    for (int i = 0; i < XM_MAX_ENVELOPE_POINTS; ++i) {
        append16le(out, i < envelope.pointCount ? envelope.points[i][0] : 0);
        append16le(out, i < envelope.pointCount ? envelope.points[i][1] : 0);
    }
}

// The file counts bytes where XmSample counts frames: 1000 frames with a loop from frame 200 are
// stored as 2000 and 400. The factor must match put_sample_data, which writes two bytes a frame.
void put_sample_header(std::vector<uint8_t>& out, const XmSample& sample) {
    assert(sample.loopType == XM_LOOP_NONE ||
           sample.loopStart + sample.loopLength <= sample.data.size());
    const uint32_t bytesPerFrame = 2;
    append32le(out, sample.data.size() * bytesPerFrame);
    // With XM_LOOP_NONE the loop fields of the record are ignored and zeros stored.
    append32le(out, sample.loopType == XM_LOOP_NONE ? 0 : sample.loopStart * bytesPerFrame);
    append32le(out, sample.loopType == XM_LOOP_NONE ? 0 : sample.loopLength * bytesPerFrame);
    put8(out, sample.volume);
    put8(out, static_cast<uint8_t>(sample.finetune));
    put8(out, sample.loopType | XM_SAMPLE_16_BIT);
    put8(out, sample.panning);
    put8(out, static_cast<uint8_t>(sample.relativeNote));
    put8(out, 0);  // reserved
    put_text(out, sample.name, 22);
}

// Sample data is stored as the difference from the previous frame.
void put_sample_data(std::vector<uint8_t>& out, const std::vector<int16_t>& data) {
    // Unsigned 16-bit arithmetic lets the difference wrap. A step from 30000 to -30000 is stored
    // as 5536; adding that back modulo 65536 gives 35536, which is -30000 as a signed value.
    uint16_t previous = 0;
    for (int16_t frame : data) {
        const uint16_t value = static_cast<uint16_t>(frame);
        append16le(out, static_cast<uint16_t>(value - previous));
        previous = value;
    }
}

void put_instrument(std::vector<uint8_t>& out, const XmInstrument& instrument) {
    const size_t start = out.size();
    append32le(out, XM_INSTRUMENT_SIZE);
    put_text(out, instrument.name, 22);
    put8(out, 0);   // type
    append16le(out, 1);  // one sample
    append32le(out, XM_SAMPLE_HEADER_SIZE);
    for (int note = 0; note < 96; ++note)
        put8(out, 0);  // every note plays sample 0
    put_envelope_points(out, instrument.volumeEnvelope);
    put_envelope_points(out, instrument.panEnvelope);
    put8(out, instrument.volumeEnvelope.pointCount);
    put8(out, instrument.panEnvelope.pointCount);
    // The envelopes alternate field group by field group: both point lists, both counts, three
    // bytes for volume and three for panning, then both flag bytes.
    for (const XmEnvelope* envelope : {&instrument.volumeEnvelope, &instrument.panEnvelope}) {
        put8(out, envelope->sustainPoint);
        put8(out, envelope->loopStart);
        put8(out, envelope->loopEnd);
    }
    put8(out, instrument.volumeEnvelope.flags);
    put8(out, instrument.panEnvelope.flags);
    put8(out, instrument.vibratoType);
    put8(out, instrument.vibratoSweep);
    put8(out, instrument.vibratoDepth);
    put8(out, instrument.vibratoRate);
    append16le(out, instrument.fadeout);
    // The fields so far take 241 bytes, so 22 zeros follow. The sample header has to begin exactly
    // XM_INSTRUMENT_SIZE bytes after start, the distance the size field announces.
    while (out.size() - start < static_cast<size_t>(XM_INSTRUMENT_SIZE))
        put8(out, 0);  // reserved
    put_sample_header(out, instrument.sample);
    put_sample_data(out, instrument.sample.data);
}

}  // namespace

// Patterns and instruments are written in vector order because orders and cells refer to them by
// position, instruments counting from 1. The limits are checked by assertions, so with NDEBUG
// defined keeping them is up to the caller.
std::vector<uint8_t> xm_write(const XmModule& module) {
    assert(module.channels >= 2 && module.channels <= 32 && module.channels % 2 == 0);
    assert(!module.orders.empty() && module.orders.size() <= 256);
    assert(module.patterns.size() <= 256 && module.instruments.size() <= 128);
    std::vector<uint8_t> out;
    put_song_header(out, module);
    for (const XmPattern& pattern : module.patterns)
        put_pattern(out, pattern, module.channels);
    for (const XmInstrument& instrument : module.instruments)
        put_instrument(out, instrument);
    return out;
}
