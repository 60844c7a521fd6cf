// ondrelle-tool's other commands as a user runs them: sprite-scene draws a moment of a sprite
// scene, and every command's bad requests fail with its name, the file and the problem.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "res_test.h"
#include "tool_run.h"

namespace {

// The tool runs as a separate process and leaves out.png in the working directory, where the test
// opens it by the same relative name.
TEST_F(ResScratch, SpriteSceneDrawsAMomentOfEitherScene) {
    for (const char* scene : {"dots", "wisp"}) {
        ToolRun run = tool_run(std::string("sprite-scene ") + scene + " out.png --fixture --at 400");
        EXPECT_EQ(run.status, 0) << scene << "\n" << run.output;
        std::ifstream png("out.png", std::ios::binary);
        // Zeroed so that a missing or short file compares unequal to "PNG" instead of reading
        // leftover bytes. The letters follow one lead byte in the PNG signature, hence the offset
        // of 1 below.
        char signature[8] = {};
        png.read(signature, 8);
        EXPECT_EQ(std::string(signature + 1, 3), "PNG") << scene;
        // Without this the second scene could pass on the picture left by the first.
        std::filesystem::remove("out.png");
    }
}

TEST_F(ResScratch, CommandsNameTheirProblems) {
    // A plain file standing where a directory is wanted, which makes creating blocker/out fail.
    write_file("blocker", {1});
    // The file inside makes folder.png a directory. Its name passes the check for .png, so the
    // failure comes from opening or writing it.
    write_file("folder.png/inside", {});
    // Each message is looked for as a part of the output, so it may stop in the middle of a line
    // or, like the "missing" ones, run on into the usage line.
    const ToolCase cases[] = {
        {"sprite-scene foo out.png", 2, "no scene called 'foo': the scenes are dots and wisp"},
        {"sprite-scene dots out.png --at abc", 2, "--at wants a whole number from 0 to 3600000, not 'abc'"},
        {"sprite-scene dots out.png --at -5", 2, "--at wants a whole number from 0 to 3600000, not '-5'"},
        {"sprite-scene dots out.png --at", 2, "--at needs a value"},
        {"sprite-scene dots", 2, "missing OUT.png\nusage: ondrelle-tool sprite-scene"},
        {"sprite-scene dots out.png --pack missing.dat", 1, "cannot mount missing.dat: the file cannot be opened"},
        {"sprite-scene dots no-such-dir/out.png --fixture --at 0", 1,
         "cannot write no-such-dir/out.png: No such file or directory"},
        {"sprite-scene dots out.bmp --fixture", 2, "OUT.png is written as PNG data, so its name must end in .png"},
        {"sprite-scene dots folder.png --fixture --at 0", 1, "cannot write folder.png: Is a directory"},
        {"list folder.png", 1, "cannot mount folder.png: it is a directory, not a packed data file"},
        {"extract folder.png gfx\\x.tga out", 1, "cannot mount folder.png: it is a directory"},
        {"image folder.png/x.tga out.png --pack folder.png", 1, "cannot mount folder.png: it is a directory"},
        {"make-assets", 2, "missing DIR\nusage: ondrelle-tool make-assets"},
        {"make-assets out more", 2, "unexpected argument 'more'"},
        {"make-assets out --fast", 2, "unknown option --fast"},
        {"make-assets blocker/out", 1, "cannot create blocker/out: Not a directory"},
        {"make-music", 2, "missing OUT\nusage: ondrelle-tool make-music"},
        {"make-music a.xm b.xm", 2, "unexpected argument 'b.xm'"},
        {"make-music no-such-dir/ondrel.mo3", 1, "cannot write no-such-dir/ondrel.mo3: No such file or directory"},
    };
    expect_tool_cases(cases);
    // Requests that fail must leave no output behind: a.xm is a valid name, yet the extra b.xm has
    // to be refused before anything is written.
    EXPECT_FALSE(std::filesystem::exists("out.png"));
    EXPECT_FALSE(std::filesystem::exists("a.xm"));

    // Not a row of the table above, because the message has no command name before its colon,
    // which expect_tool_cases requires.
    ToolRun unknown = tool_run("bogus");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.output.find("ondrelle-tool: unknown command 'bogus'"), 0u) << unknown.output;
    for (const char* command : {"pack", "list", "extract", "image", "make-assets", "make-music", "sprite-scene", "scene"}) {
        ToolRun help = tool_run(std::string(command) + " --help");
        EXPECT_EQ(help.status, 0) << command;
        // Position 0 means that the usage comes first, with no error message ahead of it.
        EXPECT_EQ(help.output.find(std::string("usage: ondrelle-tool ") + command), 0u) << help.output;
        ToolRun shortHelp = tool_run(std::string(command) + " -h");
        EXPECT_EQ(shortHelp.status, 0) << command;
        EXPECT_EQ(shortHelp.output, help.output) << command << ": -h is --help";
    }
    ToolRun help = tool_run("--help"), shortHelp = tool_run("-h");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(shortHelp.status, 0);
    EXPECT_EQ(shortHelp.output, help.output);
}

// The one parser: options anywhere, values taken as they stand (also "-1"), a repeatable option
// gathering its values in order, and every mistake named.
TEST(CommandLine, TakesValuesAsTheyStandAndNamesEachMistake) {
    struct Case {
        std::vector<const char*> arguments;   // after the program's name
        const char* problem;                  // empty: parsed
    };
    // The first row mixes every kind of option with the positional argument; "-1" and "-x" are
    // values there despite the dash. In the last row a lone "-" is a positional argument, not an
    // option.
    const Case cases[] = {
        {{"in", "--shot", "-1", "a.png", "--flag", "--value", "-x", "--shot", "2:0", "b.png"}, ""},
        {{"--flag"}, "missing IN"},
        {{"in", "more"}, "unexpected argument 'more'"},
        {{"in", "--bogus"}, "unknown option --bogus"},
        {{"in", "--value"}, "--value needs a value"},
        {{"in", "--shot", "1:0"}, "--shot needs a time and a file name"},
        {{"-", "--flag"}, ""},
    };
    for (const Case& c : cases) {
        // The program's name takes the first place, as in main, and counts towards the size passed
        // on. The casts only fit the parser's argument type: the pointers lead to string literals,
        // which must not be written to.
        std::vector<char*> argv = {const_cast<char*>("program")};
        for (const char* argument : c.arguments)
            argv.push_back(const_cast<char*>(argument));
        // Declared inside the loop so that no row sees a value stored by the one before.
        bool flag = false;
        const char* value = nullptr;
        const char* in = nullptr;
        std::vector<const char*> shots;
        std::string problem;
        // Each option is tied to the variable that receives it: a bool for a flag, a pointer for
        // one value, and a vector for a repeatable option, here taking 2 values each time. The
        // text after the 2 is what the message says is needed.
        bool parsed = command_line_parse(int(argv.size()), argv.data(),
                                         {{"--flag", &flag}, {"--value", &value}, {"--shot", &shots, 2, "a time and a file name"}},
                                         {{"IN", &in}}, &problem);
        std::string row;
        for (const char* argument : c.arguments)
            row += std::string(argument) + " ";
        // An empty expected problem has the terminator as its first character, so !*c.problem is
        // true just for the rows that should parse.
        EXPECT_EQ(parsed, !*c.problem) << row << " " << problem;
        EXPECT_EQ(problem, c.problem) << row;
        // c refers to the element itself, so its address picks out the first row, the one that
        // sets all four variables.
        if (&c == &cases[0]) {
            EXPECT_TRUE(flag);
            EXPECT_STREQ(value, "-x");
            EXPECT_STREQ(in, "in");
            EXPECT_EQ(shots, (std::vector<const char*>{"-1", "a.png", "2:0", "b.png"}));
        }
    }
    std::string problem;
    int number = 0;
    // Both ends of the range are allowed: 256 is accepted and 257 is refused.
    EXPECT_TRUE(command_line_int("--jobs", "256", 1, 256, &number, &problem));
    EXPECT_EQ(number, 256);
    EXPECT_FALSE(command_line_int("--jobs", "257", 1, 256, &number, &problem));
    EXPECT_EQ(problem, "--jobs wants a whole number from 1 to 256, not '257'");
    // Twenty digits exceed even 64 bits, so the number must be refused rather than wrapped into
    // the range. "4x" must fail too, although it begins with a digit that is in range.
    EXPECT_FALSE(command_line_int("--jobs", "99999999999999999999", 1, 256, &number, &problem));
    EXPECT_FALSE(command_line_int("--jobs", "4x", 1, 256, &number, &problem));
}

}  // namespace
