#pragma once
// Runs ondrelle-tool as a user would, in the working directory, for the tools' tests.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

struct ToolRun {
    int status;           // the exit status, -1 when the tool did not exit
    std::string output;   // standard output and error together
};

// The tool is ended after two minutes, and killed soon after, whatever it does.
inline ToolRun tool_run(const std::string& arguments) {
    std::string command = std::string("timeout -k 5 120 '") + ONDRELLE_TOOL + "' " + arguments + " > tool.out 2>&1";
    int raw = std::system(command.c_str());
    std::ifstream in("tool.out", std::ios::binary);
    std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, output};
}

// A command line that fails: its exit status (2 for a mistake in the command line, 1 for any
// other failure) and a part of the message, which follows "ondrelle-tool COMMAND: ".
struct ToolCase {
    std::string arguments;   // "scene box.3ds --bogus": the command first
    int status;
    std::string message;
};

template <size_t N>
void expect_tool_cases(const ToolCase (&cases)[N]) {
    for (const ToolCase& c : cases) {
        ToolRun run = tool_run(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
        const std::string prefix = "ondrelle-tool " + c.arguments.substr(0, c.arguments.find(' ')) + ": ";
        EXPECT_EQ(run.output.compare(0, prefix.size(), prefix), 0) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << "\n" << run.output;
    }
}
