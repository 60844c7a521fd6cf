// The capture's frame loop: the program's start-up and frame drawing, driven by a simulated
// clock and the music as the platform decodes it offline. Frames are drawn in order on this
// thread, since each depends on the ones before; what is written of them is made on worker
// threads and handed to the outputs in frame order, so the output is the same for any number
// of workers.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/frame_hash.h"
#include "base/screen.h"
#include "capture/capture.h"
#include "main/driver.h"
#include "main/frame.h"
#include "platform/music_file.h"

namespace {

const int SAMPLE_RATE = 44100;
const char* const MUSIC_FILE = "ondrel.mo3";
const int PROGRESS_BAR_WIDTH = 30;
// An idle worker is woken once this many frames wait for it, or when the drawing thread needs
// a frame back: a hash takes less time than waking a thread, so frames are handed over a few
// at a time.
const size_t WAKE_BATCH = 4;
// Frames in flight beyond one per worker, so that workers never wait for the drawing thread.
const int SPARE_SLOTS = int(WAKE_BATCH);
// The slots' pixels together stay within this many bytes, however large the frames.
const size_t SLOT_MEMORY = size_t(512) << 20;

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
    int filled = int(total ? done * PROGRESS_BAR_WIDTH / total : PROGRESS_BAR_WIDTH);
    char bar[PROGRESS_BAR_WIDTH + 1];
    for (int i = 0; i < PROGRESS_BAR_WIDTH; ++i)
        bar[i] = i < filled ? '#' : '-';
    bar[PROGRESS_BAR_WIDTH] = 0;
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

// One drawn frame on its way to the outputs.
struct FrameJob {
    int64_t frame;
    Position position;
    std::vector<uint32_t> pixels;   // the surface as drawn, 320x200
    std::vector<int> shots;         // the shots taken at this frame
    bool sequence;                  // part of the written sequence (--png, --video, --hash)
    // Made by a worker:
    std::vector<uint32_t> scaled;
    std::vector<uint8_t> yuv;
    uint64_t hash;
    std::string failed;             // what could not be written
    bool done;
};

// Worker threads and the frames in flight, oldest first.
struct Pipeline {
    const CaptureOptions* options;
    FrameSize size;
    std::mutex lock;
    std::condition_variable workReady, jobDone;
    std::deque<FrameJob*> waiting;  // not yet taken by a worker
    bool closing = false;
    std::vector<std::thread> workers;
    std::vector<FrameJob> slots;
    std::deque<FrameJob*> inFlight;
    std::vector<FrameJob*> idle;     // slots that hold no frame
};

void encode(const Pipeline& pipeline, FrameJob* job) {
    const CaptureOptions& options = *pipeline.options;
    bool png = job->sequence && !options.pngDirectory.empty();
    bool video = job->sequence && !options.videoPath.empty();
    if (options.printHashes)
        job->hash = frame_hash(job->pixels.data(), SCREEN_PIXELS);
    if (png || video || !job->shots.empty())
        capture_scale(pipeline.size, job->pixels.data(), &job->scaled);
    const uint32_t* scaled = job->scaled.data();
    int width = pipeline.size.width, height = pipeline.size.height;
    if (png && !capture_write_png(frame_png_path(options.pngDirectory, job->frame), scaled, width, height, width,
                                 PngUse::SequenceFrame))
        job->failed = "frames into " + options.pngDirectory + ": " + std::strerror(errno);
    for (int shot : job->shots)
        if (!capture_write_png(options.shots[size_t(shot)].path, scaled, width, height, width, PngUse::Single))
            job->failed = options.shots[size_t(shot)].path + ": " + std::strerror(errno);
    if (video)
        capture_to_yuv420(pipeline.size, scaled, &job->yuv);
}

void work(Pipeline* pipeline) {
    for (;;) {
        FrameJob* job;
        {
            std::unique_lock<std::mutex> hold(pipeline->lock);
            pipeline->workReady.wait(hold, [&] { return pipeline->closing || !pipeline->waiting.empty(); });
            if (pipeline->waiting.empty())
                return;
            job = pipeline->waiting.front();
            pipeline->waiting.pop_front();
        }
        encode(*pipeline, job);
        {
            std::lock_guard<std::mutex> hold(pipeline->lock);
            job->done = true;
        }
        pipeline->jobDone.notify_all();
    }
}

void pipeline_start(Pipeline* pipeline, const CaptureOptions& options, FrameSize size, int jobs) {
    pipeline->options = &options;
    pipeline->size = size;
    size_t slotBytes = (size_t(SCREEN_PIXELS) + size_t(size.width) * size.height * 2) * sizeof(uint32_t);
    size_t slots = std::min(size_t(jobs + SPARE_SLOTS), std::max(size_t(2), SLOT_MEMORY / slotBytes));
    pipeline->slots.resize(slots);
    for (FrameJob& slot : pipeline->slots)
        pipeline->idle.push_back(&slot);
    for (int i = 0; i < jobs; ++i)
        pipeline->workers.emplace_back(work, pipeline);
}

void pipeline_submit(Pipeline* pipeline, FrameJob* job) {
    job->done = false;
    job->failed.clear();
    size_t waiting;
    {
        std::lock_guard<std::mutex> hold(pipeline->lock);
        pipeline->waiting.push_back(job);
        waiting = pipeline->waiting.size();
    }
    pipeline->inFlight.push_back(job);
    if (waiting >= WAKE_BATCH)
        pipeline->workReady.notify_one();
}

// The oldest frame in flight once its worker is done with it.
FrameJob* pipeline_oldest(Pipeline* pipeline) {
    FrameJob* job = pipeline->inFlight.front();
    pipeline->inFlight.pop_front();
    std::unique_lock<std::mutex> hold(pipeline->lock);
    if (!job->done)
        pipeline->workReady.notify_all();
    pipeline->jobDone.wait(hold, [&] { return job->done; });
    return job;
}

void pipeline_stop(Pipeline* pipeline) {
    {
        std::lock_guard<std::mutex> hold(pipeline->lock);
        pipeline->closing = true;
    }
    pipeline->workReady.notify_all();
    for (std::thread& worker : pipeline->workers)
        worker.join();
}

// Everything that captured frames are written to.
struct Outputs {
    FrameSize size;
    WavWriter wav = {nullptr, 0};
    VideoWriter video = {nullptr, nullptr, "", ""};
    StripWriter strip;
    std::vector<uint8_t> sound;     // one frame's music as 16-bit samples
};

bool open_outputs(const CaptureOptions& options, Outputs* out) {
    out->size = capture_frame_size(options.scale, options.aspect);
    capture_strip_init(&out->strip, int(options.shots.size()), out->size);
    if (!options.pngDirectory.empty() && mkdir(options.pngDirectory.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "ondrelle-capture: cannot make the folder %s: %s\n", options.pngDirectory.c_str(),
                     std::strerror(errno));
        return false;
    }
    if (!options.wavPath.empty() && !capture_wav_open(&out->wav, options.wavPath)) {
        std::fprintf(stderr, "ondrelle-capture: cannot write %s: %s\n", options.wavPath.c_str(), std::strerror(errno));
        return false;
    }
    std::string preset = options.videoPreset.empty() ? capture_video_default_preset(out->size) : options.videoPreset;
    if (!options.videoPath.empty() && !capture_video_open(&out->video, options.videoPath, out->size, options.rate, preset)) {
        std::fprintf(stderr, "ondrelle-capture: cannot start ffmpeg\n");
        return false;
    }
    return true;
}

bool close_outputs(const CaptureOptions& options, Outputs* out) {
    bool ok = capture_wav_close(&out->wav);
    if (!options.stripPath.empty() && !capture_strip_png(&out->strip, options.stripPath)) {
        std::fprintf(stderr, "ondrelle-capture: cannot write %s: %s\n", options.stripPath.c_str(), std::strerror(errno));
        ok = false;
    }
    if (out->video.pipe) {
        if (!capture_video_close(&out->video, options.videoPath)) {
            std::fprintf(stderr, "ondrelle-capture: ffmpeg could not write %s\n", options.videoPath.c_str());
            ok = false;
        }
    }
    return ok;
}

bool write_sound(const CaptureOptions& options, const float* interleaved, size_t frames, Outputs* out) {
    if (!out->wav.file && !out->video.pipe)
        return true;
    capture_sound_s16(interleaved, frames, &out->sound);
    if (out->wav.file)
        capture_wav_write(&out->wav, out->sound);
    if (out->video.pipe && !capture_video_write_sound(&out->video, out->sound)) {
        std::fprintf(stderr, "ondrelle-capture: ffmpeg stopped taking the sound for %s\n", options.videoPath.c_str());
        return false;
    }
    return true;
}

// Hands a frame that its worker has finished to the outputs that take frames in order.
bool commit(const CaptureOptions& options, const FrameJob& job, Outputs* out) {
    if (!job.failed.empty()) {
        std::fprintf(stderr, "ondrelle-capture: cannot write %s\n", job.failed.c_str());
        return false;
    }
    for (int shot : job.shots) {
        if (!options.stripPath.empty())
            capture_strip_place(&out->strip, shot, out->size, job.scaled.data());
        if (options.printHashes)
            std::printf("shot %s frame %lld at %u:%u hash %016llx\n", options.shots[size_t(shot)].path.c_str(),
                        (long long)job.frame, job.position.order, job.position.row, (unsigned long long)job.hash);
    }
    if (job.sequence && out->video.pipe && !capture_video_write(&out->video, job.yuv)) {
        std::fprintf(stderr, "ondrelle-capture: ffmpeg stopped taking frames for %s\n", options.videoPath.c_str());
        return false;
    }
    if (job.sequence && options.printHashes)
        std::printf("frame %lld at %u:%u hash %016llx\n", (long long)job.frame, job.position.order, job.position.row,
                    (unsigned long long)job.hash);
    return true;
}

// A free slot for the next frame: the oldest frame in flight is committed first when all are
// taken.
FrameJob* next_slot(Pipeline* pipeline, const CaptureOptions& options, Outputs* out, bool* ok) {
    if (pipeline->idle.empty()) {
        FrameJob* oldest = pipeline_oldest(pipeline);
        *ok = commit(options, *oldest, out) && *ok;
        pipeline->idle.push_back(oldest);
    }
    FrameJob* job = pipeline->idle.back();
    pipeline->idle.pop_back();
    return job;
}

bool finish_pipeline(Pipeline* pipeline, const CaptureOptions& options, Outputs* out) {
    bool ok = true;
    while (!pipeline->inFlight.empty())
        ok = commit(options, *pipeline_oldest(pipeline), out) && ok;
    pipeline_stop(pipeline);
    return ok;
}

// The cost of drawing frames, per order.
typedef std::map<uint32_t, std::vector<double>> DrawCosts;

void print_profile(DrawCosts* costs) {
    std::printf("order  frames  median ms  worst ms\n");
    for (auto& entry : *costs) {
        std::vector<double>& times = entry.second;
        std::sort(times.begin(), times.end());
        std::printf("%5u  %6zu  %9.3f  %8.3f\n", entry.first, times.size(), times[times.size() / 2], times.back());
    }
}

}  // namespace

int capture_default_jobs() {
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
        return CPU_COUNT(&cores);
    unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? int(count) : 1;
}

bool capture_parse_time(const char* text, CaptureTime* time) {
    char* end = nullptr;
    if (std::strchr(text, ':')) {
        unsigned long order = std::strtoul(text, &end, 10);
        if (end == text || *end != ':' || text[0] == '-')
            return false;
        const char* rowText = end + 1;
        unsigned long row = std::strtoul(rowText, &end, 10);
        if (end == rowText || *end || rowText[0] == '-' || order > 0xFFFF || row > 0xFFFF)
            return false;
        *time = CaptureTime{true, 0.0, uint32_t(order), uint32_t(row)};
        return true;
    }
    // Any moment at all is a time; one past the song's end is refused against the song.
    double seconds = std::strtod(text, &end);
    if (end == text || *end || !(seconds >= 0.0) || !std::isfinite(seconds))
        return false;
    *time = CaptureTime{false, seconds, 0, 0};
    return true;
}

PlatformMusic* capture_open_music() {
    PlatformMusic* music = platform_music_open(MUSIC_FILE);
    if (!music) {
        char directory[4096];
        std::fprintf(stderr, "ondrelle-capture: cannot play %s in %s\n", MUSIC_FILE,
                     getcwd(directory, sizeof directory) ? directory : ".");
    }
    return music;
}

namespace {

// The moment of a time in seconds of the song, or a message naming what is wrong with it.
bool time_in_song(PlatformMusic* music, const CaptureTime& time, const std::string& name, double* seconds) {
    char problem[160] = "";
    double songSeconds = platform_music_seconds(music);
    int orders = platform_music_orders(music);
    if (!time.byPosition) {
        *seconds = time.seconds;
        if (time.seconds > songSeconds)
            std::snprintf(problem, sizeof problem, "is past the end of the song (%.2f seconds)", songSeconds);
    } else if (int(time.order) >= orders) {
        std::snprintf(problem, sizeof problem, "is past the song's last order, %d", orders - 1);
    } else {
        int rows = platform_music_order_rows(music, int(time.order));
        if (int(time.row) >= rows)
            std::snprintf(problem, sizeof problem, "is past the last row of order %u, %d", time.order, rows - 1);
        else
            *seconds = platform_music_seek(music, int(time.order), int(time.row));
    }
    if (!problem[0])
        return true;
    std::fprintf(stderr, "ondrelle-capture: %s %s\n", name.c_str(), problem);
    return false;
}

std::string time_text(const CaptureTime& time) {
    char text[48];
    if (time.byPosition)
        std::snprintf(text, sizeof text, "%u:%u", time.order, time.row);
    else
        std::snprintf(text, sizeof text, "%g", time.seconds);
    return text;
}

}  // namespace

bool capture_check_times(const CaptureOptions& options, PlatformMusic* music) {
    bool ok = true;
    double from = 0.0, to = platform_music_seconds(music);
    if (options.hasFrom)
        ok = time_in_song(music, options.from, "--from " + time_text(options.from), &from) && ok;
    if (options.hasTo)
        ok = time_in_song(music, options.to, "--to " + time_text(options.to), &to) && ok;
    for (const CaptureShot& shot : options.shots) {
        double seconds = 0.0;
        ok = time_in_song(music, shot.time, "--shot " + time_text(shot.time), &seconds) && ok;
    }
    if (ok && options.hasFrom && from >= to) {
        std::string end = options.hasTo ? "--to " + time_text(options.to) : std::string("the end of the song");
        std::fprintf(stderr, "ondrelle-capture: --from %s is not before %s\n", time_text(options.from).c_str(),
                     end.c_str());
        ok = false;
    }
    return ok;
}

namespace {

// One capture on its way: what the frame loop carries from one frame to the next.
struct Run {
    const CaptureOptions* options;
    PlatformMusic* music;
    std::vector<uint32_t> frameBuffer, surface;
    FrameContext context;
    int mountResult;
    Outputs out;
    Pipeline pipeline;
    bool continuous;                // frames are drawn to the end, not only up to the last shot
    bool sequence;                  // frames go to --png, --video or --hash
    bool writing;                   // --from has been reached
    std::vector<bool> shotTaken;
    size_t shotsLeft;
    Progress progress;
    DrawCosts costs;
    std::vector<float> sound;       // this frame's music
    int64_t drawn;
    bool ok;
};

void run_start(Run* run, const CaptureOptions& options, PlatformMusic* music) {
    run->options = &options;
    run->music = music;
    run->frameBuffer.assign(SCREEN_PIXELS, 0);
    run->surface.assign(SCREEN_PIXELS, 0);
    run->context = FrameContext();
    run->context.frameBuffer = run->frameBuffer.data();
    run->mountResult = driver_prepare(&run->context, PRODUCTION_SCENES, PRODUCTION_SCENE_COUNT);
    run->ok = open_outputs(options, &run->out);
    run->continuous = !options.pngDirectory.empty() || run->out.wav.file || run->out.video.pipe ||
                      options.profile || (options.printHashes && options.shots.empty());
    // --hash names every frame the capture draws, shots or not.
    run->sequence = !options.pngDirectory.empty() || run->out.video.pipe || options.printHashes;
    run->writing = !options.hasFrom;
    pipeline_start(&run->pipeline, options, run->out.size, options.jobs > 0 ? options.jobs : capture_default_jobs());
    run->shotTaken.assign(options.shots.size(), false);
    run->shotsLeft = options.shots.size();
    run->progress = {options.progress && isatty(2), int64_t(platform_music_seconds(music) * options.rate) + 1,
                     std::chrono::steady_clock::now()};
    run->drawn = 0;
}

// Decodes the music of a frame and finds the position at its start; false when the capture
// ends before this frame.
bool next_music(Run* run, int64_t frame, Position* position) {
    const CaptureOptions& options = *run->options;
    size_t wanted = audio_frames_for(frame, options.rate);
    run->sound.assign(wanted * 2, 0.0f);
    PlatformMusicBlock block = platform_music_decode(run->music, SAMPLE_RATE, int(wanted), run->sound.data());
    // Without --to the capture ends with the song; its last notes ringing out are left out.
    if (!(block.frames > 0 && block.inSong) && !options.hasTo)
        return false;
    *position = {song_order(block.position), song_row(block.position)};
    if (options.hasTo && reached(options.to, frame, options.rate, *position))
        return false;
    return run->continuous || run->shotsLeft > 0;
}

void draw_frame(Run* run, int64_t frame, Position position) {
    int32_t now = int32_t(frame * 1000 / run->options->rate);
    auto drawStart = std::chrono::steady_clock::now();
    frame_draw(&run->context, run->surface.data(), position.order, position.row, now);
    if (run->options->profile)
        run->costs[position.order].push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - drawStart).count());
}

// The shots that fall on this frame, each taken once.
std::vector<int> shots_due(Run* run, int64_t frame, Position position) {
    std::vector<int> shots;
    const std::vector<CaptureShot>& wanted = run->options->shots;
    for (size_t s = 0; s < wanted.size(); ++s)
        if (!run->shotTaken[s] && reached(wanted[s].time, frame, run->options->rate, position)) {
            run->shotTaken[s] = true;
            --run->shotsLeft;
            shots.push_back(int(s));
        }
    return shots;
}

// Gives the drawn frame to a worker when anything is to be written of it.
void hand_over(Run* run, int64_t frame, Position position, const std::vector<int>& shots) {
    bool sequence = run->writing && run->sequence;
    if (shots.empty() && !sequence)
        return;
    FrameJob* job = next_slot(&run->pipeline, *run->options, &run->out, &run->ok);
    job->frame = frame;
    job->position = position;
    job->pixels = run->surface;
    job->shots = shots;
    job->sequence = sequence;
    pipeline_submit(&run->pipeline, job);
}

// Draws one frame and hands on what is written of it; false once the capture has ended.
bool capture_frame(Run* run, int64_t frame) {
    const CaptureOptions& options = *run->options;
    Position position;
    if (!next_music(run, frame, &position))
        return false;
    if (!run->writing && reached(options.from, frame, options.rate, position))
        run->writing = true;
    draw_frame(run, frame, position);
    hand_over(run, frame, position, shots_due(run, frame, position));
    if (run->writing)
        run->ok = write_sound(options, run->sound.data(), run->sound.size() / 2, &run->out) && run->ok;
    ++run->drawn;
    show_progress(run->progress, run->drawn, false);
    return options.hasTo || !platform_music_ended(run->music);
}

// Writes what is still on its way, closes the outputs and says what is missing; the exit status.
int run_finish(Run* run) {
    const CaptureOptions& options = *run->options;
    run->ok = finish_pipeline(&run->pipeline, options, &run->out) && run->ok;
    show_progress(run->progress, run->drawn, true);
    run->ok = close_outputs(options, &run->out) && run->ok;
    for (size_t s = 0; s < options.shots.size(); ++s)
        if (!run->shotTaken[s]) {
            std::fprintf(stderr, "ondrelle-capture: the production ended before the shot %s\n",
                         options.shots[s].path.c_str());
            run->ok = false;
        }
    if (options.profile)
        print_profile(&run->costs);
    driver_release(&run->context, run->mountResult, PRODUCTION_SCENES, PRODUCTION_SCENE_COUNT);
    return run->ok ? 0 : 1;
}

}  // namespace

int capture_run(const CaptureOptions& options) {
    PlatformMusic* music = capture_open_music();
    if (!music)
        return 1;
    Run run;
    run_start(&run, options, music);
    for (int64_t frame = 0; run.ok && capture_frame(&run, frame); ++frame) {
    }
    int status = run_finish(&run);
    platform_music_close(music);
    return status;
}
