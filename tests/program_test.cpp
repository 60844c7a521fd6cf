// The program itself, end to end: in a real window under Xvfb, and its failures without one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// A minimal four-channel module: one looped square-wave sample, one note, three orders.
std::vector<uint8_t> tiny_module() {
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
    pattern[2] = 0x10;        // sample 1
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

// Waits up to seconds for the child; its exit status, or -1 if it had to be killed.
int wait_for(Child child, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        pid_t done = waitpid(child.pid, &status, WNOHANG);
        if (done == child.pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(child.pid, SIGKILL);
    waitpid(child.pid, &status, 0);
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
    void write_module() {
        std::vector<uint8_t> module = tiny_module();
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

TEST_F(ProgramFixture, WindowOpensAndAKeyClosesIt) {
    if (!on_path("Xvfb") || !on_path("xdotool"))
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    // The production's own pictures and scenes, with the test's own small module in place of
    // the soundtrack.
    ASSERT_EQ(std::system((std::string(ONDRELLE_TOOL) + " make-assets " + directory + " >/dev/null").c_str()), 0);
    write_module();

    // Xvfb picks a free display and writes its number to the pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t xvfb = fork();
    if (xvfb == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char number[16] = {};
    ssize_t got = read(fds[0], number, sizeof number - 1);
    close(fds[0]);
    ASSERT_GT(got, 0) << "Xvfb did not start";
    std::string display = ":" + std::string(number, std::strcspn(number, "\n"));

    Child program = spawn({ONDRELLE_PROGRAM}, {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy"}, directory, log());
    std::string window = run_capture("DISPLAY=" + display +
                                     " timeout 30 xdotool search --sync --onlyvisible --name '^Ondrelle$' | head -n 1");
    window = window.substr(0, window.find('\n'));
    EXPECT_FALSE(window.empty()) << "no window titled Ondrelle; program said:\n" << read_file(log());
    if (!window.empty()) {
        std::string geometry = run_capture("DISPLAY=" + display + " xdotool getwindowgeometry " + window);
        EXPECT_NE(geometry.find("960x720"), std::string::npos) << geometry;   // 3 x 320x240 on 1280x1024
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::system(("DISPLAY=" + display + " xdotool windowfocus --sync " + window + " key space").c_str());
    }
    auto pressed = std::chrono::steady_clock::now();
    int status = wait_for(program, 30);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
    EXPECT_EQ(status, 0) << read_file(log());
    // The 1.5 s wait before the music, then the one-second fade after the window has gone.
    EXPECT_GT(seconds, 0.8);
    std::string windows = run_capture("DISPLAY=" + display + " xdotool search --name '^Ondrelle$' 2>/dev/null");
    EXPECT_TRUE(windows.empty());

    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
}

}  // namespace
