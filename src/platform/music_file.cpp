#include "platform/music_file.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

static std::string decoderLog;

const std::string& platform_decoder_log() { return decoderLog; }

static void log_decoder_message(const char* message, void*) {
    decoderLog += message;
    decoderLog += '\n';
}

bool platform_music_open(PlatformMusic* music, const char* path) {
    *music = PlatformMusic();
    FILE* in = std::fopen(path, "rb");
    if (!in)
        return false;
    std::vector<char> bytes;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(in);
    int error = 0;
    const char* errorMessage = nullptr;
    openmpt_module* module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), log_decoder_message, nullptr,
                                                                nullptr, nullptr, &error, &errorMessage, nullptr);
    if (errorMessage) {
        log_decoder_message(errorMessage, nullptr);
        openmpt_free_string(errorMessage);
    }
    if (!module)
        return false;
    openmpt_module_set_repeat_count(module, 0);
    music->module = module;
    music->durationSeconds = openmpt_module_get_duration_seconds(module);
    return true;
}

void platform_music_rewind(PlatformMusic* music) {
    openmpt_module_set_position_order_row(music->module, 0, 0);
    music->position = 0;
    music->ended = false;
}

static uint32_t decoder_position(openmpt_module* module) {
    uint32_t order = uint32_t(openmpt_module_get_current_order(module)) & 0xFFFF;
    uint32_t row = uint32_t(openmpt_module_get_current_row(module)) & 0xFFFF;
    return order | (row << 16);
}

PlatformMusicBlock platform_music_decode(PlatformMusic* music, int sampleRate, int frames, float* interleaved) {
    PlatformMusicBlock block = {0, music->position, false};
    if (!music->module || music->ended)
        return block;
    // Taken before decoding: the position of the block's first frame. Past the song's end, while
    // its last notes ring out, the decoder reports order 0 again; there the last position holds.
    uint32_t position = decoder_position(music->module);
    block.inSong = openmpt_module_get_position_seconds(music->module) < music->durationSeconds;
    block.frames = int(openmpt_module_read_interleaved_float_stereo(music->module, sampleRate, size_t(frames), interleaved));
    if (block.frames > 0 && block.inSong)
        music->position = position;
    block.position = music->position;
    if (block.frames < frames)
        music->ended = true;
    return block;
}

void platform_music_close(PlatformMusic* music) {
    if (music->module)
        openmpt_module_destroy(music->module);
    *music = PlatformMusic();
}
