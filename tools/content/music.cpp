// The soundtrack: A minor, 125 BPM, speed 6 (a row is 0.12 s, four rows a beat, a bar of
// 16 rows, four bars an order). Each order is one pattern, and the sections follow the
// scenes that the driver picks by order:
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
//   10     ending, half an order long: the last chord is struck and dies away inside it;
//          the song stops, no loop.
// The mix is spread across the stereo field: the kick, the bass and the lead in the middle,
// the hats, the bells and the arpeggio to either side, the pads doubled with a detuned copy
// on the other side, and the echoes thrown from side to side.
#include "music.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <string>

#include "music_synth.h"
#include "music_xm.h"

namespace {

const int orderCount = 11;
const int rowsPerOrder = 64;
const int endingRows = 32;  // the last order: the final chord and its tail, no more
const int rowsPerBar = 16;
const int totalRows = (orderCount - 1) * rowsPerOrder + endingRows;

enum InstrumentId {
    kick = 1, snare, clap, closedHat, openHat, crash, tom, shaker,
    bass, pad, pluck, lead, bell, riser, reverseCymbal, impact, padDetuned,
};

// A set of pad channels: the three voices of a chord on the left, then the same voices on
// the detuned pad on the right.
const int padVoices = 3;
const int padSetChannels = 2 * padVoices;

enum ChannelId {
    chKick, chSnare, chClap, chHat, chPerc, chCymbal, chBass,
    chPadA, chPadB = chPadA + padSetChannels, chArp = chPadB + padSetChannels,
    chArpEcho, chLead, chLeadEcho, chLeadEcho2, chBell, chBellEcho, chFx, chImpact,
    channelCount,
};

// Stereo position of each channel (0 left .. 255 right), sent with every note.
const uint8_t channelPan[channelCount] = {
    128, 112, 150, 200, 56, 168, 128,
    40, 8, 72, 216, 248, 184,
    40, 8, 72, 216, 248, 184,
    48, 216, 136, 32, 224, 200, 56, 128, 128,
};

// Mix level of each channel at full accent, in XM volume units (0..64).
const double channelLevel[channelCount] = {
    42, 64, 56, 64, 40, 40, 28,
    27, 27, 27, 27, 27, 27,
    27, 27, 27, 27, 27, 27,
    28, 16, 32, 20, 17, 34, 17, 34, 34,
};

// The mix's fader for each section: the dynamic arc of the piece.
const double sectionLevel[orderCount] = {
    0.7, 0.8, 0.85, 0.78, 0.8, 0.45, 1.0, 1.0, 1.0, 1.0, 0.9,
};

XmModule song;
int padSet;  // which set of pad channels takes the next chord

XmCell& cell_at(int row, int channel) {
    assert(row >= 0 && row < totalRows && channel >= 0 && channel < channelCount);
    XmPattern& pattern = song.patterns[row / rowsPerOrder];
    return pattern.cells[(row % rowsPerOrder) * channelCount + channel];
}

int at(int order, int row) { return order * rowsPerOrder + row; }

// The volume column byte of a share `gain` of the channel's level in the section of `row`.
uint8_t volume_byte(int row, int channel, double gain) {
    const double level = channelLevel[channel] * sectionLevel[row / rowsPerOrder] * gain;
    const int volume = static_cast<int>(std::lround(level));
    return static_cast<uint8_t>(0x10 + (volume < 0 ? 0 : volume > 64 ? 64 : volume));
}

// A note at a share `gain` (0..1) of the channel's level. Notes past the end are dropped,
// so that echoes of the last rows need no special case.
void put_note(int row, int channel, int note, int instrument, double gain, int effect = -1, int param = 0) {
    if (row >= totalRows)
        return;
    XmCell& cell = cell_at(row, channel);
    cell.note = static_cast<uint8_t>(note);
    cell.instrument = static_cast<uint8_t>(instrument);
    cell.volume = volume_byte(row, channel, gain);
    cell.effect = static_cast<uint8_t>(effect >= 0 ? effect : 0x8);
    cell.param = static_cast<uint8_t>(effect >= 0 ? param : channelPan[channel]);
}

// Releases the sounding note, unless a note already strikes there (and cuts it anyway).
void put_off(int row, int channel) {
    if (row < totalRows && !cell_at(row, channel).note)
        cell_at(row, channel) = XmCell{xmNoteOff, 0, 0, 0, 0};
}

// Changes the volume of the sounding note without striking it again.
void put_level(int row, int channel, double gain) {
    if (row < totalRows)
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

const Chord chords[] = {
    {"Am", "a1", {"a3", "c4", "e4"}, true},
    {"F", "f2", {"a3", "c4", "f4"}, false},
    {"C", "c2", {"g3", "c4", "e4"}, false},
    {"G", "g1", {"g3", "b3", "d4"}, false},
    {"Dm", "d2", {"a3", "d4", "f4"}, true},
    {"Em", "e2", {"g3", "b3", "e4"}, true},
    {"E", "e2", {"g#3", "b3", "e4"}, false},
};

const Chord& chord_named(const std::string& name) {
    for (const Chord& chord : chords)
        if (name == chord.name)
            return chord;
    assert(!"unknown chord");
    return chords[0];
}

// The chord progression, one chord a bar.
const char* const progression[orderCount][4] = {
    {"Am", "Am", "F", "E"},   // reveal
    {"Am", "C", "G", "F"},    // landscape
    {"Am", "C", "G", "G"},
    {"Dm", "Am", "F", "E"},   // dot cloud
    {"Dm", "Am", "F", "E"},
    {"F", "G", "Em", "Am"},   // wisp swarm
    {"Am", "C", "G", "F"},    // lit logo: the landscape's chords return with the hook
    {"Am", "C", "G", "G"},
    {"F", "G", "Em", "Am"},
    {"F", "G", "E", "E"},
    {"Am", "Am", "Am", "Am"}, // ending
};

const Chord& chord_at(int row) {
    return chord_named(progression[row / rowsPerOrder][(row % rowsPerOrder) / rowsPerBar]);
}

// Pads alternate between two sets of channels, so that a chord rings out (key off and
// fade) while the next one swells in. Each voice sounds on the pad on the left and on the
// detuned pad on the right.
void pads(int fromRow, int toRow, double gain) {
    for (int row = fromRow; row < toRow; row += rowsPerBar) {
        const Chord& chord = chord_at(row);
        if (row > fromRow && &chord == &chord_at(row - rowsPerBar))
            continue;  // the same chord again rings on
        const int first = padSet ? chPadB : chPadA;
        const int other = padSet ? chPadA : chPadB;
        for (int voice = 0; voice < padVoices; ++voice) {
            const int note = note_named(chord.voices[voice]);
            put_note(row, first + voice, note, pad, gain);
            put_note(row, first + padVoices + voice, note, padDetuned, gain);
        }
        for (int channel = other; channel < other + padSetChannels; ++channel)
            put_off(row, channel);
        padSet = !padSet;
    }
}

// Ducks the pads on every beat and lets them swell back, breathing with the kick.
void pump_pads(int fromRow, int toRow, double gain) {
    static const double shape[4] = {0.5, 0.75, 0.92, 1.0};
    for (int row = fromRow; row < toRow; ++row)
        for (int channel = chPadA; channel < chArp; ++channel)
            put_level(row, channel, gain * shape[row % 4]);
}

void pads_off(int row) {
    for (int channel = chPadA; channel < chArp; ++channel)
        put_off(row, channel);
}

// Bass lines, one character a row over each bar: R root, r root an octave up, 5 the fifth,
// o release, - nothing.
void bass_line(int fromRow, int toRow, const char* line, double gain = 1.0) {
    const int length = static_cast<int>(std::strlen(line));
    for (int row = fromRow; row < toRow; ++row) {
        const char mark = line[(row - fromRow) % length];
        const int root = note_named(chord_at(row).bassRoot);
        if (mark == 'R') put_note(row, chBass, root, bass, gain);
        else if (mark == 'r') put_note(row, chBass, root + 12, bass, gain * 0.85);
        else if (mark == '5') put_note(row, chBass, root + 7, bass, gain * 0.9);
        else if (mark == 'o') put_off(row, chBass);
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
        put_note(row, chArp, note, pluck, gain * accent);
        put_note(row + 3, chArpEcho, note, pluck, echoGain * accent);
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
        put_note(row, chLead, root, lead, gain, 0x0, intervals);
        put_note(row + 3, chLeadEcho, root, lead, gain);
        put_note(row + 6, chLeadEcho2, root + 7, lead, gain);
        put_off(row + 2, chLead);
        put_off(row + 5, chLeadEcho);
        put_off(row + 8, chLeadEcho2);
    }
}

// A section's downbeat: crash and impact.
void downbeat(int row, double gain = 1.0) {
    put_note(row, chCymbal, 49, crash, gain);
    put_note(row, chImpact, 49, impact, gain);
}

// Fills that lead into the next section over the last `rows` rows of an order.
void snare_roll(int order, int rows) {
    const int start = at(order, rowsPerOrder - rows);
    for (int i = 0; i < rows; ++i)
        put_note(start + i, chSnare, 49, snare, 0.4 + 0.5 * i / (rows - 1));
}

// A short pickup that marks the end of a four-bar phrase inside a section.
void pickup(int order, int channel, int instrument) {
    static const char* const notes[3] = {"e4", "d4", "c4"};
    for (int i = 0; i < 3; ++i)
        put_note(at(order, rowsPerOrder - 3 + i), channel, instrument == tom ? note_named(notes[i]) : 49,
                 instrument, 0.45 + 0.2 * i);
}

void tom_fill(int order) {
    static const char* const notes[8] = {"e4", "-", "d4", "c4", "-", "a3", "g3", "e3"};
    const int start = at(order, rowsPerOrder - 8);
    for (int i = 0; i < 8; ++i)
        if (notes[i][0] != '-')
            put_note(start + i, chPerc, note_named(notes[i]), tom, 0.7 + 0.2 * i / 7);
}

// The reversed cymbal shares the crash's channel: the crash that opens the next section
// cuts it just as it peaks, and the riser (16 rows) keeps its own channel.
void swell_into(int order) {
    put_note(at(order, rowsPerOrder - 8), chCymbal, 49, reverseCymbal, 0.9);
}

void riser_into(int order) {
    put_note(at(order, rowsPerOrder - 16), chFx, 49, riser, 1.0);
    swell_into(order);
}

// Order 0. Every drum hit falls on rows 0, 2, 3 or 6 of a group of eight: the rhythm on
// which the puzzle pieces land. It opens far back on the toms, the bells and a pad that
// swells in, and each bar adds a layer and comes a step closer.
void compose_reveal() {
    static const double closer[4] = {0.45, 0.6, 0.8, 1.0};
    for (int bar = 0; bar < 4; ++bar) {
        const int from = at(0, bar * rowsPerBar), to = from + rowsPerBar;
        const double gain = 0.8 * closer[bar];
        drum_line(from, to, chPerc, tom, "o-------", note_named("a3"), gain);
        drum_line(from, to, chPerc, tom, "--x-----", note_named("e4"), gain);
        drum_line(from, to, chPerc, tom, "---o----", note_named("d4"), gain);
        drum_line(from, to, chPerc, tom, "------x-", note_named("c4"), gain);
    }
    const int o = at(0, 0);
    drum_line(o + 16, o + 32, chHat, shaker, "x-xo--x-", 49, 0.7);
    drum_line(o + 32, o + 64, chHat, shaker, "x-xo--x-");
    drum_line(o + 16, o + 32, chKick, kick, "x-------", 49, 0.6);
    drum_line(o + 32, o + 48, chKick, kick, "X--x----", 49, 0.85);
    drum_line(o + 32, o + 48, chSnare, snare, "------o-");
    drum_line(o + 48, o + 64, chKick, kick, "X-xx--x-");
    drum_line(o + 48, o + 64, chSnare, snare, "--o---x-");
    drum_line(o + 56, o + 64, chClap, clap, "--x---X-");
    pads(o, o + 64, 0.7);
    for (int channel = chPadA; channel < chPadA + padSetChannels; ++channel)
        ramp_level(o, o + 31, channel, 0.15, 0.7);
    // Bells on the pieces as they land, then the bass takes up the same rhythm.
    melody(o, chBell, bell, "a4 . c5 e5 . . a5 . | g5 . e5 c5 . . e5 . |"
                            "a5 . c6 e6 . . c6 . | b5 . a5 e5 . . c5 .", 1, 0.6, {{chBellEcho, 3, 0.8}});
    bass_line(o + 32, o + 64, "R-RR--R-", 0.9);
    riser_into(0);
}

void groove(int fromRow, int toRow, const char* kickLine, const char* clapLine, const char* hatLine) {
    drum_line(fromRow, toRow, chKick, kick, kickLine);
    drum_line(fromRow, toRow, chClap, clap, clapLine);
    drum_line(fromRow, toRow, chHat, closedHat, hatLine);
}

// Open hats on the offbeats, over the closed ones (same channel, so each chokes the other).
void open_hats(int fromRow, int toRow, double gain) {
    for (int row = fromRow + 2; row < toRow; row += 4)
        put_note(row, chHat, 49, openHat, gain);
}

// The hook's echoes: a dotted eighth to the left, then a dotted quarter to the right.
const std::vector<Echo> leadEchoes = {{chLeadEcho, 3, 1.0}, {chLeadEcho2, 6, 0.9}};

void compose_landscape() {
    const int o1 = at(1, 0), o2 = at(2, 0), end = at(3, 0);
    downbeat(o1);
    groove(o1, end, "X---x---X---x---", "----x-------x---", "-.x.-.x.-.x.-.xo");
    open_hats(o2, end - 8, 0.7);
    bass_line(o1, o2, "o-R-o-R-o-R-o-R-");
    bass_line(o2, end, "--Rr--Rr--Rr--Rr");
    pads(o1, end, 0.8);
    pump_pads(o1, end, 0.95);
    arpeggio(o1, o2, "0123432101234321", 0, 0.85, 0.7);
    arpeggio(o2, end, "0213243502132435", 0, 0.8, 0.7);
    pickup(1, chPerc, tom);
    melody(o2, chLead, lead,
           "a4 . . . c5 . e5 . | g5 . e5 . c5 . . - |"
           "d5 . . . g5 . d5 . | b4 . . . g4 . . -", 2, 0.9, leadEchoes);
    // Fill: the kick drops out under a snare roll and the reversed cymbal.
    for (int row = end - 8; row < end; ++row)
        cell_at(row, chKick) = XmCell{};
    snare_roll(2, 8);
    swell_into(2);
}

void compose_dot_cloud() {
    const int o3 = at(3, 0), o4 = at(4, 0), end = at(5, 0);
    downbeat(o3, 0.8);
    drum_line(o3, end, chKick, kick, "X-----x---x-----");
    drum_line(o3, end, chSnare, snare, "--------X-------");
    drum_line(o3, end, chHat, closedHat, "o.x.o.x.o.x.o.x.", 49, 0.8);
    drum_line(o4, end, chPerc, shaker, "-.o.-.o.-.o.-.o.");
    bass_line(o3, end, "R---------r---5-");
    pads(o3, end, 1.0);
    const std::vector<Echo> bellEcho = {{chBellEcho, 3, 0.8}};
    melody(o3, chBell, bell, "f5 . a5 . d6 . a5 . | e5 . a5 . c6 . a5 . |"
                             "f5 . a5 . c6 . f6 . | e6 . b5 . g#5 . e5 .", 2, 0.8, bellEcho);
    melody(o4, chBell, bell, "a5 . d6 . f6 . d6 . | c6 . e6 . a6 . e6 . |"
                             "c6 . f6 . a6 . f6 . | b5 . e6 . g#6 . b6 .", 2, 0.75, bellEcho);
    arpeggio(o3, end, "3-5-4-5-3-5-4-5-", 0, 0.55, 0.8);
    swell_into(3);
    melody(o4, chLead, lead,
           "d5 . . . . . f5 . | e5 . . . . . c5 . |"
           "a4 . . . c5 . f5 . | e5 . . . g#4 . b4 -", 2, 0.8, leadEchoes);
    tom_fill(4);
    swell_into(4);
}

// The breakdown: the beat stops; pads, long bass notes and the arpeggio with its echoes
// float for two bars, then the hats, the stabs and the sixteenth bass return, and the last
// bar's kick, snare roll and riser lift into the climax.
void compose_swarm() {
    const int o5 = at(5, 0), half = at(5, 32), lastBar = at(5, 48), end = at(6, 0);
    downbeat(o5, 0.7);
    drum_line(o5, half, chPerc, shaker, "..o...o...o...o.", 49, 0.8);
    drum_line(half, end, chHat, closedHat, "xox.xox.xox.xoxo", 49, 0.8);
    drum_line(lastBar, end - 8, chKick, kick, "X---X---", 49, 0.8);
    bass_line(o5, half, "R-------r-------", 0.8);
    bass_line(half, end, "orR5oRr5orR5oR5r", 0.9);
    pads(o5, end, 0.9);
    arpeggio(o5, end, "0246135724613570", -1, 0.6, 0.8);
    stabs(half, end, "--x---x---x-x-x-", 0.7);
    snare_roll(5, 8);
    riser_into(5);
}

void compose_finale() {
    const int o6 = at(6, 0), closing = at(7, 48), end = at(10, 0);
    downbeat(o6);
    downbeat(closing);
    for (int i = 0; i < 4; ++i)
        put_note(closing - 4 + i, chSnare, 49, snare, 0.55 + 0.15 * i);  // into the closing picture
    groove(o6, end - 8, "X---x---X---x---", "----X-------X---", "-.x.-.x.-.x.-.xo");
    drum_line(o6, end - 8, chSnare, snare, "----x-------x--.");
    open_hats(o6, end - 8, 0.7);
    drum_line(closing, end, chPerc, shaker, "..o...o...o...o.");
    bass_line(o6, end - 8, "oRRroRRroRRroRRr");
    bass_line(end - 8, end, "R-R-RRRR");
    pads(o6, end, 0.85);
    pump_pads(o6, end, 1.0);
    arpeggio(o6, end, "0123452301234523", 0, 0.7, 0.6);
    melody(o6, chLead, lead,
           "a4 . . c5 . e5 a5 . | g5 . e5 . c5 . e5 g5 |"
           "d5 . . g5 . d5 b4 . | c5 . . a4 . . . - |"
           "e5 . a5 . b5 . c6 . | g5 . . e5 . g5 c6 . |"
           "b5 . . g5 . d5 . - | d6 . . b5 . g5 d6 . |"
           "c6 . a5 . f5 . a5 c6 | d6 . b5 . g5 . d6 . |"
           "e6 . . b5 . g5 e5 . | a5 . . . . . e5 . |"
           "f5 . a5 . c6 . a5 . | g5 . b5 . d6 . b5 . |"
           "g#5 . . b5 . . e6 . | d6 . c6 . b5 . g#5 .",
           2, 1.0, leadEchoes);
    melody(closing, chBell, bell, "d6 . b5 . g5 . b5 . | a5 . c6 . f6 . c6 . | b5 . d6 . g6 . d6 . |"
                                  "g5 . b5 . e6 . b5 . | a5 . c6 . e6 . c6 . | a5 . c6 . f6 . c6 . |"
                                  "b5 . d6 . g6 . d6 . | g#5 . b5 . e6 . b5 . | b5 . e6 . g#6 . e6 .",
           2, 0.6, {{chBellEcho, 3, 0.8}});
    pickup(6, chSnare, snare);
    pickup(8, chPerc, tom);
    snare_roll(9, 8);
    tom_fill(9);
    riser_into(9);
}

// The last chord: struck with the crash, released after a bar and a half, its notes and
// echoes faded out before the song stops at the end of the order's 32 rows.
void compose_ending() {
    const int o = at(10, 0);
    downbeat(o);
    put_note(o, chKick, 49, kick, 1.0);
    put_note(o, chBass, note_named("a1"), bass, 1.0);
    put_off(o + 12, chBass);
    pads(o, o + 16, 0.9);
    pads_off(o + 12);
    melody(o, chLead, lead, "a5 . . . . . -", 2, 0.9, leadEchoes);
    melody(o + 2, chBell, bell, "e6 . c6 . a5 . e5 . a5", 2, 0.6, {{chBellEcho, 3, 0.8}});
}

void clear_song() {
    song = XmModule{};
    padSet = 0;
    song.name = "Ondrelle";
    song.channels = channelCount;
    song.speed = 6;
    song.bpm = 125;
    song.restartOrder = 0;
    for (int order = 0; order < orderCount; ++order) {
        const int rows = order == orderCount - 1 ? endingRows : rowsPerOrder;
        song.orders.push_back(static_cast<uint8_t>(order));
        song.patterns.push_back(XmPattern{rows, std::vector<XmCell>(rows * channelCount)});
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
    assert(song.instruments.size() == padDetuned);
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
