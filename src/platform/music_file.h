#pragma once
// Opening the music module, shared by the live audio backend and offline rendering.
#include <libopenmpt/libopenmpt.h>

// Opens a module file (any format the decoder reads) to be played once, without looping.
// The decoder's messages go to platform_decoder_log(). Null when the file is missing or refused.
openmpt_module* platform_music_open(const char* path);
