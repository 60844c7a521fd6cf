// The program itself, end to end: in a real window under Xvfb, and its failures without one.
#include <gtest/gtest.h>

#include <fcntl.h>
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

namespace {

// A minimal four-channel module: one looped square-wave sample, one note, three orders of 64
// rows at the given speed in ticks a row (6 plays an order in 7.7 s, 1 in 1.3 s).
std::vector<uint8_t> tiny_module(int speed = 6) {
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
    m.push_back(3);     // song length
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
    m.insert(m.end(), pattern.begin(), pattern.end());
    for (int i = 0; i < sampleWords * 2; ++i)
        m.push_back(i < sampleWords ? 0x30 : 0xD0);
    return m;
}

bool on_path(const char* program) {
    std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

struct Child {
    pid_t pid = -1;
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

// The child's exit status if it has ended, NOT_DONE otherwise.
int poll_child(Child* child) {
    int status = 0;
    if (child->pid < 0 || waitpid(child->pid, &status, WNOHANG) != child->pid)
        return NOT_DONE;
    child->pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits up to seconds for the child; its exit status, or -1 if it had to be killed.
int wait_for(Child child, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = poll_child(&child);
        if (status != NOT_DONE)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(child.pid, SIGKILL);
    waitpid(child.pid, nullptr, 0);
    return -1;
}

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
    std::string directory;
    void SetUp() override {
        char pattern[] = "/tmp/ondrelle-program-XXXXXX";
        directory = mkdtemp(pattern);
    }
    void TearDown() override { std::system(("rm -rf " + directory).c_str()); }
    void write_module(int speed = 6) {
        std::vector<uint8_t> module = tiny_module(speed);
        FILE* f = std::fopen((directory + "/ondrel.mo3").c_str(), "wb");
        std::fwrite(module.data(), 1, module.size(), f);
        std::fclose(f);
    }
    std::string log() const { return directory + "/program.log"; }
    int run_headless(const std::vector<std::string>& env) {
        std::vector<std::string> all = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER=dummy"};
        all.insert(all.end(), env.begin(), env.end());
        return wait_for(spawn({ONDRELLE_PROGRAM}, all, directory, log()), 60);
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

// The program's command line: each bad argument named, with its exit status.
TEST_F(ProgramFixture, CommandLineIsCheckedBeforeAnythingStarts) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"--help"}, 0, "Usage: ondrelle"},
        {{"--version"}, 0, "ondrelle " ONDRELLE_VERSION},
        {{"--bogus"}, 2, "unknown option '--bogus'"},
        {{"extra"}, 2, "unknown option 'extra'"},
        {{"--scale"}, 2, "--scale needs a number"},
        {{"--scale", "0"}, 2, "--scale '0': not a whole number from 1 to 16"},
        {{"--scale", "2x"}, 2, "--scale '2x'"},
        {{"--scale", "17"}, 2, "--scale '17'"},
        {{"--fullscreen", "--scale", "2"}, 2, "cannot be used together"},
        {{"--data"}, 2, "--data needs a directory"},
        {{"--data", "/nonexistent/ondrelle"}, 1, "--data /nonexistent/ondrelle: No such file or directory"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {ONDRELLE_PROGRAM};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        int status = wait_for(spawn(argv, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_AUDIODRIVER=dummy"}, directory, log()), 30);
        std::string said = read_file(log());
        EXPECT_EQ(status, c.status) << c.args[0] << ": " << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << c.args[0] << ": " << said;
    }
}

TEST_F(ProgramFixture, VersionNamesTheLibraries) {
    ASSERT_EQ(wait_for(spawn({ONDRELLE_PROGRAM, "--version"}, {}, directory, log()), 30), 0);
    std::string said = read_file(log());
    for (const char* library : {"SDL2 2.", "libopenmpt 0.", "libjpeg-turbo 2."})
        EXPECT_NE(said.find(library), std::string::npos) << said;
}

// An X server of its own for each test, on a display it picks itself.
struct XServer {
    pid_t pid = -1;
    std::string display;

    // Starts Xvfb and waits until it takes connections (it then writes its display number to
    // the pipe).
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
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes the number and its newline separately, and ends itself if the pipe
        // is gone before the newline: read through it.
        std::string reply;
        char c;
        while (reply.find('\n') == std::string::npos && read(fds[0], &c, 1) == 1)
            reply += c;
        close(fds[0]);
        if (reply.find('\n') == std::string::npos) {
            waitpid(pid, nullptr, 0);
            pid = -1;
            return false;
        }
        display = ":" + reply.substr(0, reply.find('\n'));
        return true;
    }
    ~XServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string run(const std::string& command) const { return run_capture("DISPLAY=" + display + " " + command); }
    // The id of the visible window titled Ondrelle, once it is mapped; empty after the deadline.
    // Asked again until the deadline, so that a slow start on a loaded machine fails nothing.
    std::string wait_for_window(int seconds) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        std::string said;
        while (std::chrono::steady_clock::now() < deadline) {
            said = run("timeout 10 xdotool search --sync --onlyvisible --name '^Ondrelle$' 2>&1 | head -n 1");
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
            run("timeout 5 xdotool windowfocus --sync " + window + " key space 2>/dev/null");
            run("timeout 5 xdotool key --window " + window + " space 2>/dev/null");
            for (int i = 0; i < 10; ++i) {
                int status = poll_child(program);
                if (status != NOT_DONE)
                    return status;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        return wait_for(*program, 0);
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

// Columns of one screen row that are not black: the first and one past the last.
std::pair<int, int> lit_columns(const std::vector<uint8_t>& rgb, int width, int row) {
    int first = width, last = -1;
    for (int x = 0; x < width; ++x) {
        const uint8_t* p = &rgb[(size_t(row) * width + x) * 3];
        if (p[0] > 8 || p[1] > 8 || p[2] > 8) {
            first = std::min(first, x);
            last = x;
        }
    }
    return {first, last + 1};
}

TEST_F(ProgramFixture, WindowOpensAndAKeyClosesIt) {
    if (!window_tools_present())
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    // The production's own pictures and scenes, with the test's own small module in place of
    // the soundtrack.
    ASSERT_EQ(std::system((std::string(ONDRELLE_TOOL) + " make-assets " + directory + " >/dev/null").c_str()), 0);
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
    ASSERT_EQ(std::system((std::string(ONDRELLE_TOOL) + " make-assets " + directory + " >/dev/null").c_str()), 0);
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
    ASSERT_EQ(std::system((std::string(ONDRELLE_TOOL) + " make-assets " + directory + " >/dev/null").c_str()), 0);
    write_module(1);   // order 1, the landscape, comes 1.3 s after the music starts
    const int width = 1600, height = 900;
    XServer x;
    ASSERT_TRUE(x.start(std::to_string(width) + "x" + std::to_string(height) + "x24"));
    Child program = spawn({ONDRELLE_PROGRAM, "--fullscreen"}, {"DISPLAY=" + x.display, "SDL_AUDIODRIVER=dummy"},
                          directory, log());
    std::string window = x.wait_for_window(60);
    ASSERT_FALSE(window.empty()) << read_file(log());
    EXPECT_EQ(x.geometry(window), std::to_string(width) + "x" + std::to_string(height));

    // 900 rows at 4:3 are 1200 columns, from 200 to 1400.
    std::pair<int, int> ground = {0, 0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < deadline && ground.second - ground.first < 1100) {
        std::vector<uint8_t> rgb = x.screenshot(width, height, directory + "/screen.rgb");
        if (rgb.size() == size_t(width) * height * 3)
            ground = lit_columns(rgb, width, height * 2 / 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_NEAR(ground.first, 200, 2);
    EXPECT_NEAR(ground.second, 1400, 2);
    EXPECT_EQ(x.press_until_gone(&program, window, 60), 0) << read_file(log());
}

// Started from an empty folder with its assets elsewhere, the demo plays to the end of its
// music and ends by itself.
TEST_F(ProgramFixture, ExitAtEndEndsWithTheMusic) {
    if (!window_tools_present())
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    ASSERT_EQ(std::system((std::string(ONDRELLE_TOOL) + " make-assets " + directory + " >/dev/null").c_str()), 0);
    write_module(1);   // three orders: 3.8 s
    std::string empty = directory + "/empty";
    ASSERT_EQ(mkdir(empty.c_str(), 0755), 0);
    XServer x;
    ASSERT_TRUE(x.start("1280x1024x24"));
    auto started = std::chrono::steady_clock::now();
    Child program = spawn({ONDRELLE_PROGRAM, "--exit-at-end", "--data", directory},
                          {"DISPLAY=" + x.display, "SDL_AUDIODRIVER=dummy"}, empty, log());
    EXPECT_FALSE(x.wait_for_window(60).empty()) << read_file(log());
    int status = wait_for(program, 90);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(status, 0) << read_file(log());
    EXPECT_GT(seconds, 1.5 + 3.8);   // the wait before the music, then the whole song
}

}  // namespace
