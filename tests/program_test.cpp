// The program itself, end to end: in a real window under Xvfb, and its failures without one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "scratch_dir.h"
#include "smoothing_reference.h"

namespace {

// A minimal four-channel module: one looped square-wave sample, one note, orders of 64 rows
// at the given speed in ticks a row (6 plays an order in 7.7 s, 1 in 1.3 s). With lastRow
// set, the pattern breaks after that row.
std::vector<uint8_t> tiny_module(int speed = 6, int orders = 3, int lastRow = 63) {
    std::vector<uint8_t> m(20, 0);
    std::memcpy(m.data(), "ondrelle test", 13);
    const int sampleWords = 32;
    for (int s = 0; s < 31; ++s) {
        uint8_t header[30] = {};
        if (s == 0) {
            header[22] = 0;
            header[23] = sampleWords;   // length in words, big-endian
            header[25] = 48;            // volume
            header[29] = sampleWords;   // loop length in words
        }
        m.insert(m.end(), header, header + 30);
    }
    m.push_back(uint8_t(orders));     // song length
    m.push_back(127);
    for (int i = 0; i < 128; ++i)
        m.push_back(0);
    m.insert(m.end(), {'M', '.', 'K', '.'});
    std::vector<uint8_t> pattern(64 * 4 * 4, 0);
    const int period = 428;   // C in the middle octave
    pattern[0] = uint8_t(period >> 8);
    pattern[1] = uint8_t(period & 0xFF);
    pattern[2] = 0x1F;        // sample 1, effect F: set speed
    pattern[3] = uint8_t(speed);
    if (lastRow < 63) {
        pattern[size_t(lastRow) * 16 + 4 + 2] = 0x0D;   // channel 2: pattern break
    }
    m.insert(m.end(), pattern.begin(), pattern.end());
    for (int i = 0; i < sampleWords * 2; ++i)
        m.push_back(i < sampleWords ? 0x30 : 0xD0);
    return m;
}

// A shell command with a hard time limit: SIGTERM at the deadline, SIGKILL 5 s after.
std::string limited(int seconds, const std::string& command) {
    return "timeout -k 5 " + std::to_string(seconds) + " " + command;
}

bool on_path(const char* program) {
    std::string command = limited(10, std::string("which ") + program + " >/dev/null 2>&1");
    return std::system(command.c_str()) == 0;
}

// A started process; one still running when its test ends is killed with it.
struct Child {
    pid_t pid = -1;
    Child() = default;
    Child(Child&& other) noexcept : pid(other.pid) { other.pid = -1; }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};


// Starts argv with extra environment entries, in directory, output to logPath.
Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& directory,
            const std::string& logPath) {
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        if (!directory.empty() && chdir(directory.c_str()) != 0)
            _exit(127);
        int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(log, 1);
        dup2(log, 2);
        for (const std::string& entry : env) {
            size_t eq = entry.find('=');
            if (eq == std::string::npos)
                unsetenv(entry.c_str());
            else
                setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
        }
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return child;
}

const int NOT_DONE = -2;

// Sends the signal to the child if it is still ours to signal. A pid of 0 or -1 given to kill()
// would reach this whole process group or every process we may signal, the test runner with them.
void signal_child(const Child& child, int signal) {
    if (child.pid > 0)
        kill(child.pid, signal);
}

// The child's exit status if it has ended, NOT_DONE otherwise.
int poll_child(Child* child) {
    int status = 0;
    if (child->pid < 0 || waitpid(child->pid, &status, WNOHANG) != child->pid)
        return NOT_DONE;
    child->pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits up to seconds for the child; its exit status, or -1 if it had to be killed.
int wait_for(Child* child, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = poll_child(child);
        if (status != NOT_DONE)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (child->pid > 0) {
        kill(child->pid, SIGKILL);
        waitpid(child->pid, nullptr, 0);
        child->pid = -1;
    }
    return -1;
}

int run_and_wait(Child child, int seconds) { return wait_for(&child, seconds); }

std::string read_file(const std::string& path) {
    std::string text;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, got);
    std::fclose(f);
    return text;
}

std::string run_capture(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p))
        out += buffer;
    pclose(p);
    return out;
}

struct ProgramFixture : ::testing::Test {
    ScratchDir scratch{"ondrelle-program"};
    std::string directory = scratch.path();
    void write_module(int speed = 6, int orders = 3, int lastRow = 63) {
        std::vector<uint8_t> module = tiny_module(speed, orders, lastRow);
        FILE* f = std::fopen((directory + "/ondrel.mo3").c_str(), "wb");
        std::fwrite(module.data(), 1, module.size(), f);
        std::fclose(f);
    }
    std::string log() const { return directory + "/program.log"; }
    // The production's own pictures and scenes.
    bool make_assets() const {
        return std::system(limited(120, std::string(ONDRELLE_TOOL) + " make-assets " + directory + " >/dev/null").c_str()) == 0;
    }
    int run_headless(const std::vector<std::string>& env) {
        std::vector<std::string> all = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER=dummy"};
        all.insert(all.end(), env.begin(), env.end());
        return run_and_wait(spawn({ONDRELLE_PROGRAM}, all, directory, log()), 60);
    }
};

TEST_F(ProgramFixture, MissingMusicIsReportedAndFails) {
    int status = run_headless({});
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1);
    EXPECT_NE(read_file(log()).find("Can't play the file"), std::string::npos) << read_file(log());
}

TEST_F(ProgramFixture, NoDisplayIsAnErrorNotAnInvisibleWindow) {
    write_module();
    int status = run_headless({});
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1);
    EXPECT_NE(read_file(log()).find("no display"), std::string::npos) << read_file(log());
}

// A display number that no server holds: no socket and no lock file for it.
std::string free_display() {
    for (int number = 150; number < 400; ++number) {
        std::string n = std::to_string(number);
        struct stat info;
        if (stat(("/tmp/.X11-unix/X" + n).c_str(), &info) != 0 && stat(("/tmp/.X" + n + "-lock").c_str(), &info) != 0)
            return ":" + n;
    }
    return ":399";
}

// SDL falls back to a driver without a window when no server answers; the program must not.
// A message box cannot open there either: the message on the standard error stream stands alone,
// and says so.
TEST_F(ProgramFixture, DisplayThatNoServerAnswersIsAnErrorAndTheMessageStaysOnStderr) {
    struct Case {
        const char* name;
        bool module;
        const char* says;
    } cases[] = {{"no window", true, "no display server answers"},
                 {"no box", false, "Can't play the file"},
                 {"no box, said", false, "could not show the message in a box either"}};
    for (const Case& c : cases) {
        std::remove((directory + "/ondrel.mo3").c_str());
        if (c.module)
            write_module();
        auto started = std::chrono::steady_clock::now();
        int status = run_headless({"DISPLAY=" + free_display()});
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(status, 1) << c.name << ": " << read_file(log());
        EXPECT_NE(read_file(log()).find(c.says), std::string::npos) << c.name << ": " << read_file(log());
        EXPECT_LT(seconds, 30) << c.name;
    }
}

TEST_F(ProgramFixture, NoSoundDeviceSaysHowToPlayWithoutOne) {
    write_module();
    int status = run_headless({"SDL_AUDIODRIVER=no-such-driver"});
    std::string said = read_file(log());
    EXPECT_EQ(status, 1) << said;
    for (const char* text : {"Can't initialize device", "--mute", "SDL_AUDIODRIVER=dummy"})
        EXPECT_NE(said.find(text), std::string::npos) << text << " in:\n" << said;
}

// The program's command line: each bad argument named, with its exit status.
TEST_F(ProgramFixture, CommandLineIsCheckedBeforeAnythingStarts) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"--help"}, 0, "Usage: ondrelle"},
        {{"-h"}, 0, "Usage: ondrelle"},
        {{"--version"}, 0, "ondrelle " ONDRELLE_VERSION},
        {{"--bogus"}, 2, "unknown option --bogus"},
        {{"extra"}, 2, "unexpected argument 'extra'"},
        {{"--scale"}, 2, "--scale needs a value"},
        {{"--scale", "0"}, 2, "--scale wants a whole number from 1 to 16, not '0'"},
        {{"--scale", "2x"}, 2, "--scale wants a whole number from 1 to 16, not '2x'"},
        {{"--scale", "17"}, 2, "--scale wants a whole number from 1 to 16, not '17'"},
        {{"--fullscreen", "--scale", "2"}, 2, "cannot be used together"},
        {{"--data"}, 2, "--data needs a value"},
        {{"--data", "/nonexistent/ondrelle"}, 1, "--data /nonexistent/ondrelle: No such file or directory"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {ONDRELLE_PROGRAM};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        int status = run_and_wait(spawn(argv, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_AUDIODRIVER=dummy"}, directory, log()), 30);
        std::string said = read_file(log());
        std::string row = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : std::string());
        EXPECT_EQ(status, c.status) << row << ": " << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << row << ": " << said;
    }
}

TEST_F(ProgramFixture, VersionNamesTheLibraries) {
    ASSERT_EQ(run_and_wait(spawn({ONDRELLE_PROGRAM, "--version"}, {}, directory, log()), 30), 0);
    std::string said = read_file(log());
    for (const char* library : {"SDL2 2.", "libopenmpt 0.", "libjpeg-turbo 2."})
        EXPECT_NE(said.find(library), std::string::npos) << said;
}

// An X server of its own for each test, on a display it picks itself.
struct XServer {
    pid_t pid = -1;
    std::string display;

    // Starts Xvfb and waits until it takes connections (it then writes its display number to
    // the pipe). Without -noreset the server resets whenever its last client leaves, and drops
    // a client that connects in that moment: the tests' own polling clients come and go every
    // tenth of a second, and one connection in about seventeen was lost that way.
    bool start(const std::string& geometry) {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", geometry.c_str(), "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes the number and its newline separately, and ends itself if the pipe
        // is gone before the newline: read through it.
        std::string reply;
        char c;
        struct pollfd ready = {fds[0], POLLIN, 0};
        while (reply.find('\n') == std::string::npos && poll(&ready, 1, 60000) == 1 && read(fds[0], &c, 1) == 1)
            reply += c;
        close(fds[0]);
        if (reply.find('\n') == std::string::npos) {
            stop();
            return false;
        }
        display = ":" + reply.substr(0, reply.find('\n'));
        return true;
    }
    // SIGTERM, and SIGKILL if the server is still there 5 s later.
    void stop() {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        Child server;
        server.pid = pid;
        pid = -1;
        if (wait_for(&server, 5) == -1)
            std::fprintf(stderr, "Xvfb did not end on SIGTERM\n");
    }
    ~XServer() { stop(); }
    // A command on this display, ended after seconds.
    std::string run(const std::string& command, int seconds = 20) const {
        return run_capture("DISPLAY=" + display + " " + limited(seconds, command));
    }
    // The id of the visible window titled Ondrelle, once it is mapped; empty after the deadline.
    // Asked again until the deadline, so that a slow start on a loaded machine fails nothing.
    std::string wait_for_window(int seconds) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        std::string said;
        while (std::chrono::steady_clock::now() < deadline) {
            said = run("xdotool search --sync --onlyvisible --name '^Ondrelle$' 2>&1 | head -n 1", 10);
            said = said.substr(0, said.find('\n'));
            if (!said.empty() && said.find_first_not_of("0123456789") == std::string::npos)
                return said;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::fprintf(stderr, "xdotool on %s, at the deadline: %s\n", display.c_str(), said.c_str());
        return std::string();
    }
    std::string geometry(const std::string& window) const {
        std::string text;
        for (int attempt = 0; attempt < 20 && text.find("Geometry: ") == std::string::npos; ++attempt) {
            if (attempt)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            text = run("xdotool getwindowgeometry " + window + " 2>&1");
        }
        size_t at = text.find("Geometry: ");
        return at == std::string::npos ? text : text.substr(at + 10, text.find('\n', at) - at - 10);
    }
    // Presses a key in the window every half second until the program has ended.
    int press_until_gone(Child* program, const std::string& window, int seconds) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            // Focus first, as a viewer's click would; then the key to whatever has the focus,
            // and to the window itself in case the focus went elsewhere meanwhile.
            run("xdotool windowfocus --sync " + window + " key space 2>/dev/null", 5);
            run("xdotool key --window " + window + " space 2>/dev/null", 5);
            for (int i = 0; i < 10; ++i) {
                int status = poll_child(program);
                if (status != NOT_DONE)
                    return status;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        return wait_for(program, 0);
    }
    // The id of a message box titled Ondrelle (a dialog window), or empty.
    std::string message_box() const {
        std::string tree = run("xwininfo -root -children 2>/dev/null", 10);
        for (size_t at = tree.find("\"Ondrelle\""); at != std::string::npos; at = tree.find("\"Ondrelle\"", at + 1)) {
            size_t line = tree.rfind('\n', at) + 1;
            std::string id = tree.substr(line, at - line);
            id = id.substr(id.find_first_not_of(' '));
            id = id.substr(0, id.find(' '));
            if (run("xprop -id " + id + " _NET_WM_WINDOW_TYPE 2>/dev/null", 10).find("DIALOG") != std::string::npos)
                return id;
        }
        return std::string();
    }
    std::string wait_for_message_box(int seconds) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            std::string box = message_box();
            if (!box.empty())
                return box;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return std::string();
    }
    // The screen as rows of red, green, blue bytes.
    std::vector<uint8_t> screenshot(int width, int height, const std::string& path) const {
        std::string size = std::to_string(width) + "x" + std::to_string(height);
        run("ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size " + size + " -i " + display +
            " -frames:v 1 -f rawvideo -pix_fmt rgb24 " + path);
        std::string bytes = read_file(path);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
};

bool window_tools_present() { return on_path("Xvfb") && on_path("xdotool"); }
bool box_tools_present() { return window_tools_present() && on_path("xwininfo") && on_path("xprop"); }

// Columns of the screen with any pixel that is not black: the first and one past the last.
std::pair<int, int> lit_columns(const std::vector<uint8_t>& rgb, int width, int height) {
    int first = width, last = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            if (p[0] > 8 || p[1] > 8 || p[2] > 8) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    return {first, last + 1};
}

TEST_F(ProgramFixture, WindowOpensAndAKeyClosesIt) {
    if (!window_tools_present())
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    // The production's own pictures and scenes, with the test's own small module in place of
    // the soundtrack.
    ASSERT_TRUE(make_assets());
    write_module();
    XServer x;
    ASSERT_TRUE(x.start("1280x1024x24")) << "Xvfb did not start";

    Child program = spawn({ONDRELLE_PROGRAM}, {"DISPLAY=" + x.display, "SDL_AUDIODRIVER=dummy"}, directory, log());
    std::string window = x.wait_for_window(60);
    ASSERT_FALSE(window.empty()) << "no window titled Ondrelle; program said:\n" << read_file(log());
    EXPECT_EQ(x.geometry(window), "960x720");   // 3 x 320x240 within 90 % of 1280x1024
    auto pressed = std::chrono::steady_clock::now();
    int status = x.press_until_gone(&program, window, 60);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
    EXPECT_EQ(status, 0) << read_file(log());
    // The one-second fade after the window has gone.
    EXPECT_GT(seconds, 0.8);
    EXPECT_TRUE(x.run("xdotool search --name '^Ondrelle$' 2>/dev/null").empty());
}

TEST_F(ProgramFixture, ScaleOpensAWindowOfThatMultiple) {
    if (!window_tools_present())
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    ASSERT_TRUE(make_assets());
    write_module();
    XServer x;
    ASSERT_TRUE(x.start("1280x1024x24"));
    Child program = spawn({ONDRELLE_PROGRAM, "--scale", "2"}, {"DISPLAY=" + x.display, "SDL_AUDIODRIVER=dummy"},
                          directory, log());
    std::string window = x.wait_for_window(60);
    ASSERT_FALSE(window.empty()) << read_file(log());
    EXPECT_EQ(x.geometry(window), "640x480");
    EXPECT_EQ(x.press_until_gone(&program, window, 60), 0) << read_file(log());
}

// Full screen covers the whole screen; the picture is a centred 4:3 area, measured on the
// landscape, which reaches both sides of the picture.
TEST_F(ProgramFixture, FullScreenShowsTheFourByThreePictureAndAKeyEndsIt) {
    if (!window_tools_present() || !on_path("ffmpeg"))
        GTEST_SKIP() << "Xvfb, xdotool and ffmpeg are needed";
    ASSERT_TRUE(make_assets());
    write_module(1);   // order 1, the landscape, comes 1.3 s after the music starts
    const int width = 1600, height = 900;
    XServer x;
    ASSERT_TRUE(x.start(std::to_string(width) + "x" + std::to_string(height) + "x24"));
    Child program = spawn({ONDRELLE_PROGRAM, "--fullscreen"}, {"DISPLAY=" + x.display, "SDL_AUDIODRIVER=dummy"},
                          directory, log());
    std::string window = x.wait_for_window(60);
    ASSERT_FALSE(window.empty()) << read_file(log());
    EXPECT_EQ(x.geometry(window), std::to_string(width) + "x" + std::to_string(height));

    // 900 rows at 4:3 are 1200 columns, from 200 to 1400. What one shot shows depends on the
    // moment it is taken (the reveal's pieces, dark ground at the picture's edge while the
    // palette fades), so the lit columns of every shot are gathered until they reach both edges;
    // the bars beside the picture must stay black in every shot.
    std::pair<int, int> ground = {width, 0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < deadline &&
           (std::abs(ground.first - 200) > 2 || std::abs(ground.second - 1400) > 2)) {
        std::vector<uint8_t> rgb = x.screenshot(width, height, directory + "/screen.rgb");
        if (rgb.size() == size_t(width) * height * 3) {
            std::pair<int, int> lit = lit_columns(rgb, width, height);
            if (lit.second > lit.first) {
                ground.first = std::min(ground.first, lit.first);
                ground.second = std::max(ground.second, lit.second);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_NEAR(ground.first, 200, 2);
    EXPECT_NEAR(ground.second, 1400, 2);
    EXPECT_EQ(x.press_until_gone(&program, window, 60), 0) << read_file(log());
}

// Started from an empty folder with its assets elsewhere, the demo plays to the end of its
// music and ends by itself; muted, it needs no sound device for that (the one named here does
// not exist), and keeps the music's time.
TEST_F(ProgramFixture, ExitAtEndEndsWithTheMusicAndMutedNeedsNoSoundDevice) {
    if (!window_tools_present())
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    ASSERT_TRUE(make_assets());
    write_module(1);   // three orders: 3.8 s
    std::string empty = directory + "/empty";
    ASSERT_EQ(mkdir(empty.c_str(), 0755), 0);
    XServer x;
    ASSERT_TRUE(x.start("1280x1024x24"));
    auto started = std::chrono::steady_clock::now();
    Child program = spawn({ONDRELLE_PROGRAM, "--exit-at-end", "--mute", "--data", directory},
                          {"DISPLAY=" + x.display, "SDL_AUDIODRIVER=no-such-driver"}, empty, log());
    EXPECT_FALSE(x.wait_for_window(60).empty()) << read_file(log());
    int status = wait_for(&program, 90);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(status, 0) << read_file(log());
    EXPECT_GT(seconds, 1.5 + 3.8);   // the wait before the music, then the whole song
}

// Without a playable module the failure shows in a box, and also on the standard error stream.
// The box waits for OK (here, the Return key); SIGTERM and SIGINT end the program while it waits.
TEST_F(ProgramFixture, ErrorBoxShowsUntilAnsweredAndASignalEndsItWhileItWaits) {
    if (!box_tools_present())
        GTEST_SKIP() << "Xvfb, xdotool, xwininfo and xprop are needed";
    XServer x;
    ASSERT_TRUE(x.start("1024x768x24"));
    struct Case {
        const char* name;
        int signal;         // 0: answered with the Return key
        int status;
    } cases[] = {{"answered", 0, 1}, {"SIGTERM", SIGTERM, 128 + SIGTERM}, {"SIGINT", SIGINT, 128 + SIGINT}};
    for (const Case& c : cases) {
        Child program = spawn({ONDRELLE_PROGRAM}, {"DISPLAY=" + x.display, "SDL_AUDIODRIVER=dummy"}, directory, log());
        std::string box = x.wait_for_message_box(60);
        EXPECT_FALSE(box.empty()) << c.name << ": no box; program said:\n" << read_file(log());
        int early = poll_child(&program);
        ASSERT_EQ(early, NOT_DONE) << c.name << ": the program did not wait for its box; it ended with status "
                                   << early << " and said:\n" << read_file(log());
        EXPECT_NE(read_file(log()).find("Can't play the file"), std::string::npos) << c.name << ": " << read_file(log());
        int status = NOT_DONE;
        if (c.signal) {
            signal_child(program, c.signal);
        } else {
            // A key that reaches the box before it listens is lost: answer until it is gone.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (status == NOT_DONE && std::chrono::steady_clock::now() < deadline) {
                x.run("xdotool windowfocus --sync " + box + " key Return 2>/dev/null", 10);
                for (int i = 0; i < 20 && (status = poll_child(&program)) == NOT_DONE; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        if (status == NOT_DONE)
            status = wait_for(&program, 20);
        EXPECT_EQ(status, c.status) << c.name << ": " << read_file(log());
        // The box is drawn by a child process of SDL's: it must go with the program.
        for (int i = 0; i < 50 && !x.message_box().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(x.message_box().empty()) << c.name << ": the box outlived the program";
    }
}

// SIGTERM in the middle of the show ends the program at once, with the signal's status.
TEST_F(ProgramFixture, SigtermEndsTheShowAtOnce) {
    if (!window_tools_present())
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    ASSERT_TRUE(make_assets());
    write_module();
    XServer x;
    ASSERT_TRUE(x.start("1024x768x24"));
    Child program = spawn({ONDRELLE_PROGRAM, "--mute"}, {"DISPLAY=" + x.display}, directory, log());
    ASSERT_FALSE(x.wait_for_window(60).empty()) << read_file(log());
    std::this_thread::sleep_for(std::chrono::seconds(2));   // the music has started
    signal_child(program, SIGTERM);
    EXPECT_EQ(wait_for(&program, 5), 128 + SIGTERM) << read_file(log());
}

// Decoded as the screen shows it: rows of red, green and blue bytes to 0x00RRGGBB words.
std::vector<uint32_t> rgb_words(const std::vector<uint8_t>& rgb) {
    std::vector<uint32_t> words(rgb.size() / 3);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t(rgb[i * 3]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
    return words;
}

// The window shows the frame that the capture draws, enlarged as the window does it: three
// times across, four times down, smoothed to 720 rows. The music stops inside the reveal with
// every piece placed, so the picture holds still.
TEST_F(ProgramFixture, WindowShowsTheCapturedFrameEnlargedAndSmoothed) {
    if (!window_tools_present() || !on_path("ffmpeg"))
        GTEST_SKIP() << "Xvfb, xdotool and ffmpeg are needed";
    ASSERT_TRUE(make_assets());
    write_module(1, 1, 31);   // order 0 ends after row 31: all 16 pieces placed, none removed
    std::string captured = directory + "/captured.png", raw = directory + "/captured.rgb";
    ASSERT_EQ(std::system(limited(120, std::string(ONDRELLE_CAPTURE) + " --data " + directory +
                                           " --quiet --rate 1000 --shot 0:31 " + captured + " >/dev/null")
                              .c_str()),
              0);
    ASSERT_EQ(std::system(limited(60, "ffmpeg -loglevel error -y -i " + captured + " -f rawvideo -pix_fmt rgb24 " + raw)
                              .c_str()),
              0);
    std::string bytes = read_file(raw);
    std::vector<uint32_t> frame = rgb_words(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_EQ(frame.size(), size_t(320 * 200));
    const int width = 960, height = 720;
    std::vector<uint32_t> expected(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int xx = 0; xx < width; ++xx)
            expected[size_t(y) * width + xx] = smoothed_pixel(frame, 320, 200, 3, 4, width, height, xx, y);

    XServer x;
    ASSERT_TRUE(x.start("1280x1024x24"));
    Child program = spawn({ONDRELLE_PROGRAM, "--mute"}, {"DISPLAY=" + x.display}, directory, log());
    std::string window = x.wait_for_window(60);
    ASSERT_FALSE(window.empty()) << read_file(log());
    ASSERT_EQ(x.geometry(window), "960x720");
    // The window is centred on the 1280x1024 screen.
    const int left = (1280 - width) / 2, top = (1024 - height) / 2;
    int worst = 256, off = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < deadline && worst > 2) {
        std::vector<uint8_t> screen = x.screenshot(1280, 1024, directory + "/screen.rgb");
        if (screen.size() != size_t(1280) * 1024 * 3)
            continue;
        std::vector<uint32_t> shown = rgb_words(screen);
        worst = 0;
        off = 0;
        for (int y = 0; y < height; ++y) {
            for (int xx = 0; xx < width; ++xx) {
                int difference = channel_difference(shown[size_t(top + y) * 1280 + left + xx],
                                                    expected[size_t(y) * width + xx]);
                worst = std::max(worst, difference);
                off += difference > 2;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_LE(worst, 2) << off << " pixels differ by more than 2";
    EXPECT_EQ(x.press_until_gone(&program, window, 60), 0) << read_file(log());
}

}  // namespace
