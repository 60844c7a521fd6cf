// The music module over libopenmpt. Its header stays in this file: the rest of the system asks
// the questions of music_file.h.
#include "platform/music_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libopenmpt/libopenmpt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

struct PlatformMusic {
    openmpt_module* module;
    double durationSeconds;     // of the song, played once
    uint32_t position;          // order (bits 0-15), row (bits 16-31) of the latest block in the song
    bool ended;                 // the decoder has given its last sample
};

static std::string decoderLog;

const std::string& platform_decoder_log() { return decoderLog; }

static void log_decoder_message(const char* message, void*) {
    decoderLog += message;
    decoderLog += '\n';
}

static bool refuse_file(const char* path, const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n", path, reason.c_str());
    return false;
}

static const char* file_kind(mode_t mode) {
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

// Why the open file is not played, or empty: only a regular file within the limit is.
static std::string kind_problem(int descriptor) {
    struct stat info;
    if (fstat(descriptor, &info) != 0)
        return std::string("cannot read: ") + std::strerror(errno);
    if (!S_ISREG(info.st_mode))
        return std::string("is ") + file_kind(info.st_mode) + ", not a regular file: not played";
    if (info.st_size > PLATFORM_MUSIC_FILE_MAX)
        return "is " + std::to_string(info.st_size) + " bytes, over the limit of " +
               std::to_string(PLATFORM_MUSIC_FILE_MAX) + " for a module: not played";
    return std::string();
}

// Reads to the end, or the problem: a read error, or a file that grows past the limit while
// it is read.
static std::string read_all(int descriptor, std::vector<char>* bytes) {
    char chunk[65536];
    for (;;) {
        ssize_t got = read(descriptor, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::string("cannot read: ") + std::strerror(errno);
        if (got == 0)
            return std::string();
        if (int64_t(bytes->size()) + got > PLATFORM_MUSIC_FILE_MAX)
            return "grew past the limit of " + std::to_string(PLATFORM_MUSIC_FILE_MAX) +
                   " bytes for a module while it was read: not played";
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
}

// The whole file, when it is a regular file within the size limit. Opened without blocking, so
// that a FIFO with no writer is refused at once instead of waiting for one.
static bool read_module_file(const char* path, std::vector<char>* bytes) {
    int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return errno == ENOENT ? false : refuse_file(path, std::string("cannot open: ") + std::strerror(errno));
    std::string problem = kind_problem(descriptor);
    if (problem.empty())
        problem = read_all(descriptor, bytes);
    close(descriptor);
    return problem.empty() || refuse_file(path, problem);
}

PlatformMusic* platform_music_open(const char* path) {
    std::vector<char> bytes;
    if (!read_module_file(path, &bytes))
        return nullptr;
    int error = 0;
    const char* errorMessage = nullptr;
    openmpt_module* module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), log_decoder_message, nullptr,
                                                                nullptr, nullptr, &error, &errorMessage, nullptr);
    if (errorMessage) {
        log_decoder_message(errorMessage, nullptr);
        openmpt_free_string(errorMessage);
    }
    if (!module)
        return nullptr;
    openmpt_module_set_repeat_count(module, 0);
    return new PlatformMusic{module, openmpt_module_get_duration_seconds(module), 0, false};
}

void platform_music_close(PlatformMusic* music) {
    if (!music)
        return;
    openmpt_module_destroy(music->module);
    delete music;
}

void platform_music_rewind(PlatformMusic* music) {
    openmpt_module_set_position_order_row(music->module, 0, 0);
    music->position = 0;
    music->ended = false;
}

uint32_t platform_music_position(const PlatformMusic* music) {
    uint32_t order = uint32_t(openmpt_module_get_current_order(music->module)) & 0xFFFF;
    uint32_t row = uint32_t(openmpt_module_get_current_row(music->module)) & 0xFFFF;
    return order | (row << 16);
}

PlatformMusicBlock platform_music_decode(PlatformMusic* music, int sampleRate, int frames, float* interleaved) {
    PlatformMusicBlock block = {0, music->position, false};
    if (music->ended)
        return block;
    // Taken before decoding: the position of the block's first frame. Past the song's end, while
    // its last notes ring out, the decoder reports order 0 again; there the last position holds.
    uint32_t position = platform_music_position(music);
    block.inSong = openmpt_module_get_position_seconds(music->module) < music->durationSeconds;
    block.frames = int(openmpt_module_read_interleaved_float_stereo(music->module, sampleRate, size_t(frames), interleaved));
    if (block.frames > 0 && block.inSong)
        music->position = position;
    block.position = music->position;
    if (block.frames < frames)
        music->ended = true;
    return block;
}

bool platform_music_ended(const PlatformMusic* music) { return music->ended; }

double platform_music_seconds(const PlatformMusic* music) { return music->durationSeconds; }

int platform_music_orders(const PlatformMusic* music) { return openmpt_module_get_num_orders(music->module); }

int platform_music_order_rows(const PlatformMusic* music, int order) {
    if (order < 0 || order >= platform_music_orders(music))
        return 0;
    int pattern = openmpt_module_get_order_pattern(music->module, order);
    return pattern >= 0 ? openmpt_module_get_pattern_num_rows(music->module, pattern) : 0;
}

double platform_music_seek(PlatformMusic* music, int order, int row) {
    if (row < 0 || row >= platform_music_order_rows(music, order))
        return -1.0;
    return openmpt_module_set_position_order_row(music->module, order, row);
}
