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

openmpt_module* platform_music_open(const char* path) {
    FILE* in = std::fopen(path, "rb");
    if (!in)
        return nullptr;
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
    if (module)
        openmpt_module_set_repeat_count(module, 0);
    return module;
}
