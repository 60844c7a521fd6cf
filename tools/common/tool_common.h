#pragma once
// What every ondrelle-tool command shares: its help, its messages and the start of its work.
// Every message starts with "ondrelle-tool COMMAND: " and names the file and the problem;
// a mistake in the command line exits with status 2, any other failure with status 1.
#include <cstdio>
#include <initializer_list>
#include <string>

#include "base/command_line.h"

struct ToolHelp {
    const char* command;  // "scene"
    const char* usage;    // the usage lines, from "usage: ondrelle-tool scene ..." on
    const char* details;  // what the command does, and its options
};

// The usage, a blank line and the details.
void tool_print_help(const ToolHelp& help, FILE* out);

// "ondrelle-tool COMMAND: message" on the standard error stream; returns 1.
int tool_fail(const ToolHelp& help, const std::string& message);
// The same for a warning, after which the command carries on.
void tool_warn(const ToolHelp& help, const std::string& message);
// A mistake in the command line: the problem, then the usage; returns 2.
int tool_usage_error(const ToolHelp& help, const std::string& problem);
// "cannot write PATH: " and the system's reason for the call that just failed; returns 1.
int tool_write_failed(const ToolHelp& help, const char* path);

// What the steps of a command's start give when the command goes on; any other value is the
// exit status to return at once.
const int TOOL_GO_ON = -1;

// The start of every command: help (--help or -h anywhere: printed, status 0), then the
// command line (a mistake: the problem and the usage, status 2).
int tool_start(const ToolHelp& help, int argc, char** argv, std::initializer_list<CommandOption> options,
               std::initializer_list<CommandOperand> operands);

// An output that takes PNG data must be named so: false, with the problem, when path does not
// end in ".png" (any case). what names it in the message ("OUT.png").
bool tool_png_name(const char* what, const char* path, std::string* problem);
