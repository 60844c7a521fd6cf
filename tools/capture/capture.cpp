// The capture's frame loop: the program's start-up and frame drawing, driven by a simulated
// clock and the music as libopenmpt decodes it offline.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "capture.h"
#include "main/driver.h"
#include "base/frame_hash.h"
#include "main/frame.h"
#include "platform/music_file.h"

namespace {

const int SAMPLE_RATE = 44100;
const char* const MUSIC_FILE = "ondrel.mo3";

struct Position {
    uint32_t order, row;
};

bool reached(const CaptureTime& time, int64_t frame, int rate, Position position) {
    if (!time.byPosition)
        return double(frame) >= time.seconds * rate - 1e-6;
    return position.order > time.order || (position.order == time.order && position.row >= time.row);
}

// The music between two video frames: 44100 / rate sample frames, the remainder carried.
size_t audio_frames_for(int64_t frame, int rate) {
    return size_t((frame + 1) * SAMPLE_RATE / rate - frame * SAMPLE_RATE / rate);
}

struct Progress {
    bool shown;
    int64_t total;
    std::chrono::steady_clock::time_point started;
};

void show_progress(const Progress& progress, int64_t done, bool last) {
    if (!progress.shown || (!last && done % 15 != 0))
        return;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.started).count();
    double fps = seconds > 0 ? double(done) / seconds : 0.0;
    int64_t total = progress.total > done ? progress.total : done;
    const int width = 30;
    int filled = int(total ? done * width / total : width);
    char bar[width + 1];
    for (int i = 0; i < width; ++i)
        bar[i] = i < filled ? '#' : '-';
    bar[width] = 0;
    int left = fps > 0 ? int(double(total - done) / fps) : 0;
    std::fprintf(stderr, "\r[%s] %lld/%lld frames  %.0f fps  %d:%02d left ", bar, (long long)done, (long long)total,
                 fps, left / 60, left % 60);
    if (last)
        std::fputc('\n', stderr);
}

std::string frame_png_path(const std::string& directory, int64_t frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame%06lld.png", (long long)frame);
    return directory + name;
}

// Everything that one captured frame is written to.
struct Outputs {
    FrameWriter frames;
    WavWriter wav = {nullptr, 0};
    VideoWriter video = {nullptr, ""};
    StripWriter strip;
    std::string wavPath;
    bool temporaryWav = false;
};

bool open_outputs(const CaptureOptions& options, Outputs* out) {
    frame_writer_init(&out->frames, options.scale, options.aspect);
    strip_init(&out->strip, int(options.shots.size()), &out->frames);
    if (!options.pngDirectory.empty()) {
        mkdir(options.pngDirectory.c_str(), 0755);
        struct stat info;
        if (stat(options.pngDirectory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            std::fprintf(stderr, "ondrelle-capture: cannot make the folder %s\n", options.pngDirectory.c_str());
            return false;
        }
    }
    out->wavPath = options.wavPath;
    if (out->wavPath.empty() && !options.videoPath.empty()) {
        out->wavPath = options.videoPath + ".sound.wav";
        out->temporaryWav = true;
    }
    if (!out->wavPath.empty() && !wav_open(&out->wav, out->wavPath)) {
        std::fprintf(stderr, "ondrelle-capture: cannot write %s\n", out->wavPath.c_str());
        return false;
    }
    if (!options.videoPath.empty() &&
        !video_open(&out->video, options.videoPath, out->frames.width, out->frames.height, options.rate)) {
        std::fprintf(stderr, "ondrelle-capture: cannot start ffmpeg\n");
        return false;
    }
    return true;
}

bool close_outputs(const CaptureOptions& options, Outputs* out) {
    bool ok = wav_close(&out->wav);
    if (!options.stripPath.empty() && !strip_png(&out->strip, options.stripPath)) {
        std::fprintf(stderr, "ondrelle-capture: cannot write %s\n", options.stripPath.c_str());
        ok = false;
    }
    if (out->video.pipe) {
        if (!video_close(&out->video, options.videoPath, out->wavPath)) {
            std::fprintf(stderr, "ondrelle-capture: ffmpeg could not write %s\n", options.videoPath.c_str());
            ok = false;
        }
    }
    if (out->temporaryWav)
        std::remove(out->wavPath.c_str());
    return ok;
}

bool write_shots(const CaptureOptions& options, std::vector<bool>* shotTaken, int64_t frame, Position position,
                 const uint32_t* surface, Outputs* out) {
    for (size_t s = 0; s < options.shots.size(); ++s) {
        if ((*shotTaken)[s] || !reached(options.shots[s].time, frame, options.rate, position))
            continue;
        (*shotTaken)[s] = true;
        frame_writer_scale(&out->frames, surface);
        if (!options.stripPath.empty())
            strip_place(&out->strip, int(s), &out->frames);
        if (!frame_writer_png(&out->frames, options.shots[s].path)) {
            std::fprintf(stderr, "ondrelle-capture: cannot write %s\n", options.shots[s].path.c_str());
            return false;
        }
        if (options.printHashes)
            std::printf("shot %s frame %lld at %u:%u hash %016llx\n", options.shots[s].path.c_str(), (long long)frame,
                        position.order, position.row, (unsigned long long)frame_hash(surface, SCREEN_PIXELS));
    }
    return true;
}

bool write_frame(const CaptureOptions& options, int64_t frame, Position position, const uint32_t* surface,
                 Outputs* out) {
    bool scaledNeeded = !options.pngDirectory.empty() || out->video.pipe;
    if (scaledNeeded)
        frame_writer_scale(&out->frames, surface);
    if (!options.pngDirectory.empty() && !frame_writer_png(&out->frames, frame_png_path(options.pngDirectory, frame))) {
        std::fprintf(stderr, "ondrelle-capture: cannot write frames into %s\n", options.pngDirectory.c_str());
        return false;
    }
    if (out->video.pipe)
        video_write(&out->video, &out->frames);
    if (options.printHashes)
        std::printf("frame %lld at %u:%u hash %016llx\n", (long long)frame, position.order, position.row,
                    (unsigned long long)frame_hash(surface, SCREEN_PIXELS));
    return true;
}

bool all_shots_taken(const std::vector<bool>& taken) {
    for (bool t : taken)
        if (!t)
            return false;
    return true;
}

}  // namespace

bool capture_parse_time(const char* text, CaptureTime* time) {
    char* end = nullptr;
    if (std::strchr(text, ':')) {
        unsigned long order = std::strtoul(text, &end, 10);
        if (end == text || *end != ':')
            return false;
        const char* rowText = end + 1;
        unsigned long row = std::strtoul(rowText, &end, 10);
        if (end == rowText || *end || order > 0xFFFF || row > 0xFFFF)
            return false;
        *time = CaptureTime{true, 0.0, uint32_t(order), uint32_t(row)};
        return true;
    }
    double seconds = std::strtod(text, &end);
    if (end == text || *end || !(seconds >= 0.0) || seconds > 1e6)
        return false;
    *time = CaptureTime{false, seconds, 0, 0};
    return true;
}

int capture_run(const CaptureOptions& options) {
    PlatformMusic music;
    if (!platform_music_open(&music, MUSIC_FILE)) {
        char directory[4096];
        std::fprintf(stderr, "ondrelle-capture: cannot play %s in %s\n", MUSIC_FILE,
                     getcwd(directory, sizeof directory) ? directory : ".");
        return 1;
    }
    std::vector<uint32_t> frameBuffer(SCREEN_PIXELS, 0), surface(SCREEN_PIXELS, 0);
    FrameContext context = {};
    context.frameBuffer = frameBuffer.data();
    int mountResult = driver_prepare(&context, productionScenes, productionSceneCount);

    Outputs out;
    bool ok = open_outputs(options, &out);
    bool continuous = !options.pngDirectory.empty() || !out.wavPath.empty() || out.video.pipe ||
                      (options.printHashes && options.shots.empty());
    std::vector<bool> shotTaken(options.shots.size(), false);
    Progress progress = {options.progress && isatty(2),
                         int64_t(music.durationSeconds * options.rate) + 1,
                         std::chrono::steady_clock::now()};
    std::vector<float> sound;
    bool writing = !options.hasFrom;
    int64_t frame = 0, drawn = 0;
    Position position = {0, 0};
    for (; ok; ++frame) {
        // Without --to the capture ends with the song; its last notes ringing out are left out.
        size_t wanted = audio_frames_for(frame, options.rate);
        sound.assign(wanted * 2, 0.0f);
        PlatformMusicBlock block = platform_music_decode(&music, SAMPLE_RATE, int(wanted), sound.data());
        if (!(block.frames > 0 && block.inSong) && !options.hasTo)
            break;
        position = {song_order(block.position), song_row(block.position)};
        if (options.hasTo && reached(options.to, frame, options.rate, position))
            break;
        if (!continuous && all_shots_taken(shotTaken))
            break;
        if (!writing && reached(options.from, frame, options.rate, position))
            writing = true;
        int32_t now = int32_t(frame * 1000 / options.rate);
        frame_draw(&context, surface.data(), position.order, position.row, now);
        ok = write_shots(options, &shotTaken, frame, position, surface.data(), &out);
        if (ok && writing && continuous)
            ok = write_frame(options, frame, position, surface.data(), &out);
        if (writing && out.wav.file)
            wav_write(&out.wav, sound.data(), wanted);
        ++drawn;
        show_progress(progress, drawn, false);
        if (music.ended && !options.hasTo)
            break;
    }
    show_progress(progress, drawn, true);
    ok = close_outputs(options, &out) && ok;
    for (size_t s = 0; s < options.shots.size(); ++s)
        if (!shotTaken[s]) {
            std::fprintf(stderr, "ondrelle-capture: the production ended before the shot %s\n",
                         options.shots[s].path.c_str());
            ok = false;
        }
    driver_release(&context, mountResult, productionScenes, productionSceneCount);
    platform_music_close(&music);
    return ok ? 0 : 1;
}
