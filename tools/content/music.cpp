// The soundtrack: A minor, 125 BPM, speed 6 (a row is 0.12 s, four rows a beat, a bar of
// 16 rows, four bars an order but for the two-bar orders 8 and 9 and the ending). Each order
// is one pattern, and the sections follow the scenes that the driver picks by order:
//   0      reveal: drums only on rows 0, 2, 3 and 6 of every 8 (the pieces land on them),
//          opening on toms and a distant pad and layering up bar by bar to a riser and a
//          reversed cymbal into order 1
//   1-2    landscape flight: four-on-the-floor groove, offbeat bass, plucked arpeggio;
//          the hook enters in order 2, a snare roll closes it
//   3-4    dot cloud: half-time beat, long bass notes, bells; a tom fill closes it
//   5      wisp swarm, the breakdown: no beat, long bass notes and the arpeggio's echoes
//          over the pads; the stabs, the hats and the sixteenth bass come back in its second
//          half and a kick, a snare roll and the riser build into the climax
//   6-9    lit logo and closing picture, the climax: the hook returns over the full groove
//          and climbs an octave when the closing picture appears (order 7, row 48)
//   10     ending, a bar and a half: the last chord is struck and dies away inside it;
//          the song stops, no loop.
// The mix is spread across the stereo field: the kick, the bass and the lead in the middle,
// the hats, the bells and the arpeggio to either side, the pads doubled with a detuned copy
// on the other side, and the echoes thrown from side to side. Its weight is in the kick and
// the bass, its presence in the lead, the arpeggio, the clap and the cymbals; the pads stay
// thin and bright between them, so that the low mids do not box the chords in. It is loud
// for a tracker module, with room left for xmp, which mixes some 3 dB hotter than libopenmpt.
#include "content/music.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <string>

#include "content/music_synth.h"
#include "formats/music_xm.h"

namespace {

const int ORDER_COUNT = 11;
const int ROWS_PER_BAR = 16;
const int FULL_ORDER_ROWS = 4 * ROWS_PER_BAR;   // a section's order: four bars
const int SHORT_ORDER_ROWS = 2 * ROWS_PER_BAR;  // the closing picture's last two orders
const int ENDING_ROWS = 24;                     // the final chord and its tail, no more

// Rows of each order's pattern. The closing picture gets two short orders, so that it stands
// a little over twelve seconds before the song stops.
constexpr int ORDER_ROWS[ORDER_COUNT] = {
    FULL_ORDER_ROWS, FULL_ORDER_ROWS, FULL_ORDER_ROWS, FULL_ORDER_ROWS, FULL_ORDER_ROWS,
    FULL_ORDER_ROWS, FULL_ORDER_ROWS, FULL_ORDER_ROWS, SHORT_ORDER_ROWS, SHORT_ORDER_ROWS,
    ENDING_ROWS,
};

// Rows are counted from the start of the song, straight through the orders as they play.
constexpr int order_start(int order) {
    int row = 0;
    for (int before = 0; before < order; ++before)
        row += ORDER_ROWS[before];
    return row;
}

constexpr int TOTAL_ROWS = order_start(ORDER_COUNT);

int order_of(int row) {
    int order = 0;
    while (order < ORDER_COUNT - 1 && row >= order_start(order + 1))
        ++order;
    return order;
}

int at(int order, int row) { return order_start(order) + row; }

// The first row after the order's last.
int order_end(int order) { return order_start(order + 1); }

enum InstrumentId {
    KICK = 1, SNARE, CLAP, CLOSED_HAT, OPEN_HAT, CRASH, TOM, SHAKER,
    BASS, PAD, PLUCK, LEAD, BELL, RISER, REVERSE_CYMBAL, IMPACT, PAD_DETUNED,
};

// A set of pad channels: the three voices of a chord on the left, then the same voices on
// the detuned pad on the right.
const int PAD_VOICES = 3;
const int PAD_SET_CHANNELS = 2 * PAD_VOICES;

enum ChannelId {
    CH_KICK, CH_SNARE, CH_CLAP, CH_HAT, CH_PERC, CH_CYMBAL, CH_BASS,
    CH_PAD_A, CH_PAD_B = CH_PAD_A + PAD_SET_CHANNELS, CH_ARP = CH_PAD_B + PAD_SET_CHANNELS,
    CH_ARP_ECHO, CH_LEAD, CH_LEAD_ECHO, CH_LEAD_ECHO_2, CH_BELL, CH_BELL_ECHO, CH_FX, CH_IMPACT,
    CHANNEL_COUNT,
};

// Stereo position of each channel (0 left .. 255 right), sent with every note.
const uint8_t CHANNEL_PAN[CHANNEL_COUNT] = {
    128, 112, 150, 200, 56, 168, 128,
    40, 8, 72, 216, 248, 184,
    40, 8, 72, 216, 248, 184,
    48, 216, 136, 32, 224, 200, 56, 128, 128,
};

// Mix level of each channel at full accent, in XM volume units (0..64).
const double CHANNEL_LEVEL[CHANNEL_COUNT] = {
    46, 56, 46, 64, 42, 50, 34,
    24, 24, 24, 24, 24, 24,
    24, 24, 24, 24, 24, 24,
    42, 24, 46, 30, 24, 44, 22, 44, 32,
};

// The mix's fader for each section: the dynamic arc of the piece.
const double SECTION_LEVEL[ORDER_COUNT] = {
    0.6, 0.72, 0.85, 0.78, 0.8, 0.7, 1.0, 1.0, 1.0, 1.0, 0.9,
};

XmModule song;
int padSet;  // which set of pad channels takes the next chord

XmCell& cell_at(int row, int channel) {
    assert(row >= 0 && row < TOTAL_ROWS && channel >= 0 && channel < CHANNEL_COUNT);
    const int order = order_of(row);
    XmPattern& pattern = song.patterns[order];
    return pattern.cells[(row - order_start(order)) * CHANNEL_COUNT + channel];
}

// The volume column byte of a share `gain` of the channel's level in the section of `row`.
uint8_t volume_byte(int row, int channel, double gain) {
    const double level = CHANNEL_LEVEL[channel] * SECTION_LEVEL[order_of(row)] * gain;
    const int volume = static_cast<int>(std::lround(level));
    return static_cast<uint8_t>(0x10 + (volume < 0 ? 0 : volume > 64 ? 64 : volume));
}

// A note at a share `gain` (0..1) of the channel's level. Notes past the end are dropped,
// so that echoes of the last rows need no special case.
void put_note(int row, int channel, int note, int instrument, double gain, int effect = -1, int param = 0) {
    if (row >= TOTAL_ROWS)
        return;
    XmCell& cell = cell_at(row, channel);
    cell.note = static_cast<uint8_t>(note);
    cell.instrument = static_cast<uint8_t>(instrument);
    cell.volume = volume_byte(row, channel, gain);
    cell.effect = static_cast<uint8_t>(effect >= 0 ? effect : 0x8);
    cell.param = static_cast<uint8_t>(effect >= 0 ? param : CHANNEL_PAN[channel]);
}

// Releases the sounding note, unless a note already strikes there (and cuts it anyway).
void put_off(int row, int channel) {
    if (row < TOTAL_ROWS && !cell_at(row, channel).note)
        cell_at(row, channel) = XmCell{XM_NOTE_OFF, 0, 0, 0, 0};
}

// Changes the volume of the sounding note without striking it again.
void put_level(int row, int channel, double gain) {
    if (row < TOTAL_ROWS)
        cell_at(row, channel).volume = volume_byte(row, channel, gain);
}

void ramp_level(int fromRow, int toRow, int channel, double fromGain, double toGain) {
    for (int row = fromRow; row <= toRow; ++row)
        put_level(row, channel, fromGain + (toGain - fromGain) * (row - fromRow) / (toRow - fromRow));
}

// "c5", "g#3", "bb4" to an XM note number (C-0 is 1).
int note_named(const char* name) {
    static const int semitones[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
    assert(name[0] >= 'a' && name[0] <= 'g');
    int semitone = semitones[name[0] - 'a'];
    const char* rest = name + 1;
    if (*rest == '#') { ++semitone; ++rest; }
    else if (*rest == 'b') { --semitone; ++rest; }
    assert(*rest >= '0' && *rest <= '7');
    return 12 * (*rest - '0') + semitone + 1;
}

// Drum lines: one character a row, repeated over the span. X full, x strong, o medium,
// . ghost, - nothing.
double accent_gain(char mark) {
    switch (mark) {
    case 'X': return 1.0;
    case 'x': return 0.8;
    case 'o': return 0.58;
    case '.': return 0.36;
    default: return 0.0;
    }
}

void drum_line(int fromRow, int toRow, int channel, int instrument, const char* line, int note = 49,
               double gain = 1.0) {
    const int length = static_cast<int>(std::strlen(line));
    for (int row = fromRow; row < toRow; ++row) {
        const double accent = accent_gain(line[(row - fromRow) % length]);
        if (accent > 0.0)
            put_note(row, channel, note, instrument, accent * gain);
    }
}

// A chord: its root for the bass (G1 to F#2), three pad voices, and whether it is minor
// (for the arpeggio effect of the stabs).
struct Chord {
    const char* name;
    const char* bassRoot;
    const char* voices[3];
    bool minor;
};

const Chord CHORDS[] = {
    {"Am", "a1", {"a3", "c4", "e4"}, true},
    {"F", "f2", {"a3", "c4", "f4"}, false},
    {"C", "c2", {"g3", "c4", "e4"}, false},
    {"G", "g1", {"g3", "b3", "d4"}, false},
    {"Dm", "d2", {"a3", "d4", "f4"}, true},
    {"Em", "e2", {"g3", "b3", "e4"}, true},
    {"E", "e2", {"g#3", "b3", "e4"}, false},
};

const Chord& chord_named(const std::string& name) {
    for (const Chord& chord : CHORDS)
        if (name == chord.name)
            return chord;
    assert(!"unknown chord");
    return CHORDS[0];
}

// The chord progression, one chord a bar.
const char* const PROGRESSION[ORDER_COUNT][4] = {
    {"Am", "Am", "F", "E"},   // reveal
    {"Am", "C", "G", "F"},    // landscape
    {"Am", "C", "G", "G"},
    {"Dm", "Am", "F", "E"},   // dot cloud
    {"Dm", "Am", "F", "E"},
    {"F", "G", "Em", "Am"},   // wisp swarm
    {"Am", "C", "G", "F"},    // lit logo: the landscape's chords return with the hook
    {"Am", "C", "G", "G"},
    {"F", "G"},               // the closing picture's two short orders
    {"Dm", "E"},
    {"Am", "Am"},             // ending
};

const Chord& chord_at(int row) {
    const int order = order_of(row);
    const char* name = PROGRESSION[order][(row - order_start(order)) / ROWS_PER_BAR];
    assert(name);
    return chord_named(name);
}

// Pads alternate between two sets of channels, so that a chord rings out (key off and
// fade) while the next one swells in. Each voice sounds on the pad on the left and on the
// detuned pad on the right.
void pads(int fromRow, int toRow, double gain) {
    for (int row = fromRow; row < toRow; row += ROWS_PER_BAR) {
        const Chord& chord = chord_at(row);
        if (row > fromRow && &chord == &chord_at(row - ROWS_PER_BAR))
            continue;  // the same chord again rings on
        const int first = padSet ? CH_PAD_B : CH_PAD_A;
        const int other = padSet ? CH_PAD_A : CH_PAD_B;
        for (int voice = 0; voice < PAD_VOICES; ++voice) {
            const int note = note_named(chord.voices[voice]);
            put_note(row, first + voice, note, PAD, gain);
            put_note(row, first + PAD_VOICES + voice, note, PAD_DETUNED, gain);
        }
        for (int channel = other; channel < other + PAD_SET_CHANNELS; ++channel)
            put_off(row, channel);
        padSet = !padSet;
    }
}

// Ducks the pads on every beat and lets them swell back, breathing with the kick.
void pump_pads(int fromRow, int toRow, double gain) {
    static const double shape[4] = {0.5, 0.75, 0.92, 1.0};
    for (int row = fromRow; row < toRow; ++row)
        for (int channel = CH_PAD_A; channel < CH_ARP; ++channel)
            put_level(row, channel, gain * shape[row % 4]);
}

void pads_off(int row) {
    for (int channel = CH_PAD_A; channel < CH_ARP; ++channel)
        put_off(row, channel);
}

// Bass lines, one character a row over each bar: R root, r root an octave up, 5 the fifth,
// o release, - nothing.
void bass_line(int fromRow, int toRow, const char* line, double gain = 1.0) {
    const int length = static_cast<int>(std::strlen(line));
    for (int row = fromRow; row < toRow; ++row) {
        const char mark = line[(row - fromRow) % length];
        const int root = note_named(chord_at(row).bassRoot);
        if (mark == 'R') put_note(row, CH_BASS, root, BASS, gain);
        else if (mark == 'r') put_note(row, CH_BASS, root + 12, BASS, gain * 0.85);
        else if (mark == '5') put_note(row, CH_BASS, root + 7, BASS, gain * 0.9);
        else if (mark == 'o') put_off(row, CH_BASS);
    }
}

// A delayed copy of a line on a channel of its own, at a share of the line's gain.
struct Echo {
    int channel;
    int rows;
    double gain;
};

// Melodies: space-separated tokens of `step` rows each; a note name strikes, "." holds,
// "-" releases. Each echo repeats them later on its own channel.
void melody(int fromRow, int channel, int instrument, const char* tokens, int step, double gain,
            const std::vector<Echo>& echoes = {}) {
    int row = fromRow;
    const char* cursor = tokens;
    while (*cursor) {
        while (*cursor == ' ' || *cursor == '|')
            ++cursor;
        if (!*cursor)
            break;
        char token[8] = {};
        int length = 0;
        while (cursor[length] && cursor[length] != ' ' && cursor[length] != '|' && length < 7) {
            token[length] = cursor[length];
            ++length;
        }
        cursor += length;
        if (token[0] == '-') {
            put_off(row, channel);
            for (const Echo& echo : echoes)
                put_off(row + echo.rows, echo.channel);
        } else if (token[0] != '.') {
            const int note = note_named(token);
            put_note(row, channel, note, instrument, gain);
            for (const Echo& echo : echoes)
                put_note(row + echo.rows, echo.channel, note, instrument, gain * echo.gain);
        }
        row += step;
    }
}

// Arpeggios: one digit a row, an index into the chord's voices climbing by octaves
// (0 1 2 are the voices an octave above the pad, 3 4 5 the next octave, and so on, all
// moved by `octaveShift`); - rests.
void arpeggio(int fromRow, int toRow, const char* line, int octaveShift, double gain, double echoGain) {
    const int length = static_cast<int>(std::strlen(line));
    for (int row = fromRow; row < toRow; ++row) {
        const char mark = line[(row - fromRow) % length];
        if (mark < '0' || mark > '8')
            continue;
        const int index = mark - '0';
        const int note = note_named(chord_at(row).voices[index % 3]) + 12 * (index / 3 + 1 + octaveShift);
        const double accent = row % 4 == 0 ? 1.0 : row % 2 == 0 ? 0.85 : 0.72;  // beat, eighth, sixteenth
        put_note(row, CH_ARP, note, PLUCK, gain * accent);
        put_note(row + 3, CH_ARP_ECHO, note, PLUCK, echoGain * accent);
    }
}

// Chord stabs on the lead, buzzing through the chord with the arpeggio effect, cut after
// two rows. The arpeggio takes the effect column, so the stab stays where the lead's sample
// sits (the middle); its echoes, the root to the left and the fifth to the right, are plain
// notes that carry their channels' places.
void stabs(int fromRow, int toRow, const char* line, double gain) {
    const int length = static_cast<int>(std::strlen(line));
    for (int row = fromRow; row < toRow; ++row) {
        if (line[(row - fromRow) % length] != 'x')
            continue;
        const Chord& chord = chord_at(row);
        const int root = 12 * 4 + (note_named(chord.bassRoot) - 1) % 12 + 1;
        const int intervals = chord.minor ? 0x37 : 0x47;
        put_note(row, CH_LEAD, root, LEAD, gain, 0x0, intervals);
        put_note(row + 3, CH_LEAD_ECHO, root, LEAD, gain);
        put_note(row + 6, CH_LEAD_ECHO_2, root + 7, LEAD, gain);
        put_off(row + 2, CH_LEAD);
        put_off(row + 5, CH_LEAD_ECHO);
        put_off(row + 8, CH_LEAD_ECHO_2);
    }
}

// A section's downbeat: crash and impact.
void downbeat(int row, double gain = 1.0) {
    put_note(row, CH_CYMBAL, 49, CRASH, gain);
    put_note(row, CH_IMPACT, 49, IMPACT, gain);
}

// Fills that lead into the next section over the last `rows` rows of an order.
void snare_roll(int order, int rows) {
    const int start = order_end(order) - rows;
    for (int i = 0; i < rows; ++i)
        put_note(start + i, CH_SNARE, 49, SNARE, 0.4 + 0.5 * i / (rows - 1));
}

// A short pickup that marks the end of a four-bar phrase inside a section.
void pickup(int order, int channel, int instrument) {
    static const char* const notes[3] = {"e4", "d4", "c4"};
    for (int i = 0; i < 3; ++i)
        put_note(order_end(order) - 3 + i, channel, instrument == TOM ? note_named(notes[i]) : 49,
                 instrument, 0.45 + 0.2 * i);
}

void tom_fill(int order, double gain) {
    static const char* const notes[8] = {"e4", "-", "d4", "c4", "-", "a3", "g3", "e3"};
    const int start = order_end(order) - 8;
    for (int i = 0; i < 8; ++i)
        if (notes[i][0] != '-')
            put_note(start + i, CH_PERC, note_named(notes[i]), TOM, gain * (0.7 + 0.2 * i / 7));
}

// The reversed cymbal shares the crash's channel: the crash that opens the next section
// cuts it just as it peaks, and the riser (16 rows) keeps its own channel.
void swell_into(int order) {
    put_note(order_end(order) - 8, CH_CYMBAL, 49, REVERSE_CYMBAL, 0.9);
}

void riser_into(int order) {
    put_note(order_end(order) - 16, CH_FX, 49, RISER, 1.0);
    swell_into(order);
}

// Order 0. Every drum hit falls on rows 0, 2, 3 or 6 of a group of eight: the rhythm on
// which the puzzle pieces land. It opens far back on the toms, the bells and a pad that
// swells in, and each bar adds a layer and comes a step closer.
void compose_reveal() {
    static const double closer[4] = {0.45, 0.6, 0.8, 1.0};
    for (int bar = 0; bar < 4; ++bar) {
        const int from = at(0, bar * ROWS_PER_BAR), to = from + ROWS_PER_BAR;
        const double gain = 0.8 * closer[bar];
        drum_line(from, to, CH_PERC, TOM, "o-------", note_named("a3"), gain);
        drum_line(from, to, CH_PERC, TOM, "--x-----", note_named("e4"), gain);
        drum_line(from, to, CH_PERC, TOM, "---o----", note_named("d4"), gain);
        drum_line(from, to, CH_PERC, TOM, "------x-", note_named("c4"), gain);
    }
    const int o = at(0, 0), end = order_end(0);
    drum_line(o + 16, o + 32, CH_HAT, SHAKER, "x-xo--x-", 49, 0.7);
    drum_line(o + 32, end, CH_HAT, SHAKER, "x-xo--x-");
    drum_line(o + 16, o + 32, CH_KICK, KICK, "x-------", 49, 0.6);
    drum_line(o + 32, o + 48, CH_KICK, KICK, "X--x----", 49, 0.85);
    drum_line(o + 32, o + 48, CH_SNARE, SNARE, "------o-");
    drum_line(o + 48, end, CH_KICK, KICK, "X-xx--x-");
    drum_line(o + 48, end, CH_SNARE, SNARE, "--o---x-");
    drum_line(o + 56, end, CH_CLAP, CLAP, "--x---X-");
    pads(o, end, 0.7);
    for (int channel = CH_PAD_A; channel < CH_PAD_A + PAD_SET_CHANNELS; ++channel)
        ramp_level(o, o + 31, channel, 0.15, 0.7);
    // Bells on the pieces as they land, then the bass takes up the same rhythm.
    melody(o, CH_BELL, BELL, "a4 . c5 e5 . . a5 . | g5 . e5 c5 . . e5 . |"
                            "a5 . c6 e6 . . c6 . | b5 . a5 e5 . . c5 .", 1, 0.6, {{CH_BELL_ECHO, 3, 0.8}});
    bass_line(o + 32, end, "R-RR--R-", 0.9);
    riser_into(0);
}

void groove(int fromRow, int toRow, const char* kickLine, const char* clapLine, const char* hatLine) {
    drum_line(fromRow, toRow, CH_KICK, KICK, kickLine);
    drum_line(fromRow, toRow, CH_CLAP, CLAP, clapLine);
    drum_line(fromRow, toRow, CH_HAT, CLOSED_HAT, hatLine);
}

// Open hats on the offbeats, over the closed ones (same channel, so each chokes the other).
void open_hats(int fromRow, int toRow, double gain) {
    for (int row = fromRow + 2; row < toRow; row += 4)
        put_note(row, CH_HAT, 49, OPEN_HAT, gain);
}

// The hook's echoes: a dotted eighth to the left, then a dotted quarter to the right.
const std::vector<Echo> LEAD_ECHOES = {{CH_LEAD_ECHO, 3, 1.0}, {CH_LEAD_ECHO_2, 6, 0.9}};

void compose_landscape() {
    const int o1 = at(1, 0), o2 = at(2, 0), end = at(3, 0);
    downbeat(o1);
    groove(o1, end, "X---x---X---x---", "----x-------x---", "-.x.-.x.-.x.-.xo");
    open_hats(o2, end - 8, 0.7);
    drum_line(o2, end - 8, CH_PERC, SHAKER, "..o...o...o...o.", 49, 1.2);
    bass_line(o1, o2, "o-R-o-R-o-R-o-R-");
    bass_line(o2, end, "--Rr--Rr--Rr--Rr");
    pads(o1, end, 0.8);
    pump_pads(o1, end, 0.95);
    arpeggio(o1, o2, "0123432101234321", 0, 0.85, 0.7);
    arpeggio(o2, end, "0213243502132435", 0, 0.8, 0.7);
    pickup(1, CH_PERC, TOM);
    melody(o2, CH_LEAD, LEAD,
           "a4 . . . c5 . e5 . | g5 . e5 . c5 . . - |"
           "d5 . . . g5 . d5 . | b4 . . . g4 . . -", 2, 0.9, LEAD_ECHOES);
    // Fill: the kick drops out under a snare roll and the reversed cymbal.
    for (int row = end - 8; row < end; ++row)
        cell_at(row, CH_KICK) = XmCell{};
    snare_roll(2, 8);
    swell_into(2);
}

void compose_dot_cloud() {
    const int o3 = at(3, 0), o4 = at(4, 0), end = at(5, 0);
    downbeat(o3, 0.8);
    drum_line(o3, end, CH_KICK, KICK, "X-----x---x-----");
    drum_line(o3, end, CH_SNARE, SNARE, "--------X-------");
    drum_line(o3, end, CH_HAT, CLOSED_HAT, "o.x.o.x.o.x.o.x.", 49, 0.8);
    drum_line(o4, end, CH_PERC, SHAKER, "-.o.-.o.-.o.-.o.", 49, 1.2);
    bass_line(o3, end, "R---------r---5-");
    pads(o3, end, 1.0);
    const std::vector<Echo> bellEcho = {{CH_BELL_ECHO, 3, 0.8}};
    melody(o3, CH_BELL, BELL, "f5 . a5 . d6 . a5 . | e5 . a5 . c6 . a5 . |"
                             "f5 . a5 . c6 . f6 . | e6 . b5 . g#5 . e5 .", 2, 0.8, bellEcho);
    melody(o4, CH_BELL, BELL, "a5 . d6 . f6 . d6 . | c6 . e6 . a6 . e6 . |"
                             "c6 . f6 . a6 . f6 . | b5 . e6 . g#6 . b6 .", 2, 0.75, bellEcho);
    arpeggio(o3, end, "3-5-4-5-3-5-4-5-", 0, 0.55, 0.8);
    swell_into(3);
    melody(o4, CH_LEAD, LEAD,
           "d5 . . . . . f5 . | e5 . . . . . c5 . |"
           "a4 . . . c5 . f5 . | e5 . . . g#4 . b4 -", 2, 0.8, LEAD_ECHOES);
    tom_fill(4, 1.0);
    swell_into(4);
}

// The breakdown: the beat stops; pads, long bass notes, the arpeggio with its echoes and a
// slow falling line of the lead float for two bars, then the hats, the stabs and the sixteenth bass return, and the last
// bar's kick, snare roll and riser lift into the climax.
void compose_swarm() {
    const int o5 = at(5, 0), half = at(5, 32), lastBar = at(5, 48), end = at(6, 0);
    downbeat(o5, 0.7);
    drum_line(o5, half, CH_PERC, SHAKER, "..o...o...o...o.", 49, 1.0);
    drum_line(half, end, CH_HAT, CLOSED_HAT, "xox.xox.xox.xoxo", 49, 0.8);
    drum_line(lastBar, end - 8, CH_KICK, KICK, "X---X---", 49, 0.8);
    bass_line(o5, half, "R-------r-------", 0.8);
    melody(o5, CH_LEAD, LEAD, "a5 . . . . . g5 . | f5 . . . e5 . d5 -", 2, 0.55, LEAD_ECHOES);
    bass_line(half, end, "orR5oRr5orR5oR5r", 0.9);
    pads(o5, end, 0.9);
    arpeggio(o5, end, "0246135724613570", -1, 0.6, 0.8);
    stabs(half, end, "--x---x---x-x-x-", 0.7);
    snare_roll(5, 8);
    riser_into(5);
}

// The climax, order by order, each bringing something new:
//   6  the hook returns over the full groove, the snare doubling the clap's backbeat, the
//      bass on three sixteenths of every beat and a climbing arpeggio;
//   7  sixteenth shakers, a ghost kick at the end of each bar and the arpeggio turned over;
//      at row 48 the closing picture's crash lifts the hook an octave, the bells arpeggiate
//      beside it and the bass rolls in octaves;
//   8  the arpeggio leaps up an octave and the clap answers itself on the last sixteenth
//      of each bar; a tom pickup;
//   9  the dominant builds: closed hats on every eighth, the lead climbing to its top note,
//      then the kick drops out under a bar of snare roll, a tom fill and the riser.
void compose_finale() {
    const int o6 = at(6, 0), o7 = at(7, 0), closing = at(7, 48), o8 = at(8, 0), o9 = at(9, 0);
    const int end = at(10, 0);
    downbeat(o6);
    downbeat(closing);
    for (int i = 0; i < 4; ++i)
        put_note(closing - 4 + i, CH_SNARE, 49, SNARE, 0.55 + 0.15 * i);  // into the closing picture
    groove(o6, o7, "X---x---X---x---", "----X-------X---", "-.x.-.x.-.x.-.xo");
    groove(o7, o8, "X---x---X---x-.-", "----X-------X---", "-.x.-.x.-.x.-.xo");
    groove(o8, o9, "X---x---X---x-.-", "----X-------X-o-", "-.x.-.x.-.x.-.xo");
    groove(o9, end - 8, "X---x---X---x---", "----X-------X---", "x.x.x.x.x.x.x.xo");
    drum_line(o6, closing - 4, CH_SNARE, SNARE, "----x-------x--.");
    drum_line(closing, o9 + 16, CH_SNARE, SNARE, "----x-------x-.x");
    open_hats(o6, end - 8, 0.7);
    drum_line(o7, closing, CH_PERC, SHAKER, ".o.x.o.x.o.x.o.x", 49, 1.0);
    drum_line(closing, o8 + 28, CH_PERC, SHAKER, "..o...o...o...o.", 49, 1.2);
    bass_line(o6, closing, "oRRroRRroRRroRRr");
    bass_line(closing, o9, "RrRrRrRrRrRr5r5r");
    bass_line(o9, end - 8, "R-RrR-RrR-RrR-Rr");
    bass_line(end - 8, end, "R-R-RRRR");
    pads(o6, end, 0.85);
    pump_pads(o6, end, 1.0);
    arpeggio(o6, o7, "0123452301234523", 0, 0.7, 0.6);
    arpeggio(o7, closing, "5432104354321043", 0, 0.7, 0.6);
    arpeggio(closing, o8, "0213243546354213", 0, 0.75, 0.6);
    arpeggio(o8, o9, "0212021202120212", 1, 0.65, 0.6);
    arpeggio(o9, end, "0123453201234532", 0, 0.75, 0.6);
    melody(o6, CH_LEAD, LEAD,
           "a4 . . c5 . e5 a5 . | g5 . e5 . c5 . e5 g5 |"
           "d5 . . g5 . d5 b4 . | c5 . . a4 . . . - |"
           "e5 . a5 . b5 . c6 . | g5 . . e5 . g5 c6 . |"
           "b5 . . g5 . d5 . - | d6 . . b5 . g5 d6 . |"
           "c6 . a5 . f5 . a5 c6 | d6 . b5 . g5 . d6 . |"
           "a5 . d6 . f6 . a6 . | g#6 . . e6 . d6 b5 .",
           2, 1.0, LEAD_ECHOES);
    melody(closing, CH_BELL, BELL, "d6 . b5 . g5 . b5 . | a5 . c6 . f6 . c6 . | b5 . d6 . g6 . d6 . |"
                                  "a5 . d6 . f6 . d6 . | g#5 . b5 . e6 . b5 .",
           2, 0.6, {{CH_BELL_ECHO, 3, 0.8}});
    pickup(6, CH_SNARE, SNARE);
    pickup(8, CH_PERC, TOM);
    snare_roll(9, ROWS_PER_BAR);
    tom_fill(9, 0.7);  // under the snare roll, which leads
    riser_into(9);
}

// The last chord: struck with the crash, released after half a bar, its notes and echoes
// faded out before the song stops at the end of the order's rows.
void compose_ending() {
    const int o = at(10, 0);
    downbeat(o);
    put_note(o, CH_KICK, 49, KICK, 1.0);
    put_note(o, CH_BASS, note_named("a1"), BASS, 1.0);
    put_off(o + 8, CH_BASS);
    pads(o, o + ROWS_PER_BAR, 0.9);
    pads_off(o + 8);
    melody(o, CH_LEAD, LEAD, "a5 . . . -", 2, 0.9, LEAD_ECHOES);
    melody(o + 1, CH_BELL, BELL, "e6 c6 a5", 1, 0.6, {{CH_BELL_ECHO, 3, 0.8}});
}

void clear_song() {
    song = XmModule{};
    padSet = 0;
    song.name = "Ondrelle";
    song.channels = CHANNEL_COUNT;
    song.speed = 6;
    song.bpm = 125;
    song.restartOrder = 0;
    for (int order = 0; order < ORDER_COUNT; ++order) {
        const int rows = ORDER_ROWS[order];
        song.orders.push_back(static_cast<uint8_t>(order));
        song.patterns.push_back(XmPattern{rows, std::vector<XmCell>(rows * CHANNEL_COUNT)});
    }
}

void add_instruments() {
    XmInstrument (*const makers[])() = {
        synth_kick, synth_snare, synth_clap, synth_closed_hat, synth_open_hat, synth_crash,
        synth_tom, synth_shaker, synth_bass, synth_pad, synth_pluck, synth_lead, synth_bell,
        synth_riser, synth_reverse_cymbal, synth_impact, synth_pad_detuned,
    };
    for (XmInstrument (*make)() : makers)
        song.instruments.push_back(make());
    assert(song.instruments.size() == PAD_DETUNED);
}

}  // namespace

std::vector<uint8_t> music_build_module() {
    clear_song();
    add_instruments();
    compose_reveal();
    compose_landscape();
    compose_dot_cloud();
    compose_swarm();
    compose_finale();
    compose_ending();
    std::vector<uint8_t> bytes = xm_write(song);
    song = XmModule{};
    return bytes;
}
