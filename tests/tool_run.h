#pragma once
// Runs ondrelle-tool as a user would, in the working directory, for the tools' tests.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

struct ToolRun {
    int status;           // the exit status, -1 when the tool did not exit
    std::string output;   // standard output and error together
};

inline ToolRun tool_run(const std::string& arguments) {
    std::string command = std::string("'") + ONDRELLE_TOOL + "' " + arguments + " > tool.out 2>&1";
    int raw = std::system(command.c_str());
    std::ifstream in("tool.out", std::ios::binary);
    std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, output};
}
