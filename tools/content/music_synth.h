#pragma once
// The instruments of the soundtrack, synthesised from oscillators, noise and filters.
// Every sample is made at SYNTH_RATE and tuned so that note C-4 plays it back unchanged;
// the pitched ones sound C4 at C-4, so every note sounds at its name.
#include "formats/music_xm.h"

const double SYNTH_RATE = 33452.0;  // 8363 Hz (C-4 with no transposition) two octaves up
const int SYNTH_RELATIVE_NOTE = 24;
const int SYNTH_CYCLE = 128;  // frames of one cycle of the base pitch (261.3 Hz, C4 less 2 cents)

XmInstrument synth_kick();
XmInstrument synth_snare();
XmInstrument synth_clap();
XmInstrument synth_closed_hat();
XmInstrument synth_open_hat();
XmInstrument synth_crash();
XmInstrument synth_tom();
XmInstrument synth_shaker();
XmInstrument synth_bass();
XmInstrument synth_pad();
XmInstrument synth_pad_detuned();
XmInstrument synth_pluck();
XmInstrument synth_lead();
XmInstrument synth_bell();
XmInstrument synth_riser();
XmInstrument synth_reverse_cymbal();
XmInstrument synth_impact();
