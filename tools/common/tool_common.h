#pragma once
// What every ondrelle-tool command shares: its help, its messages and its command line.
// Every message starts with "ondrelle-tool COMMAND: " and names the file and the problem;
// a mistake in the command line exits with status 2, any other failure with status 1.
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

struct ToolHelp {
    const char* command;  // "scene"
    const char* usage;    // the usage lines, from "usage: ondrelle-tool scene ..." on
    const char* details;  // what the command does, and its options
};

// True when the arguments ask for help (--help or -h anywhere).
bool tool_wants_help(int argc, char** argv);
// The usage, a blank line and the details.
void tool_print_help(const ToolHelp& help, FILE* out);

// "ondrelle-tool COMMAND: message" on the standard error stream; returns 1.
int tool_fail(const ToolHelp& help, const std::string& message);
// The same for a warning, after which the command carries on.
void tool_warn(const ToolHelp& help, const std::string& message);
// A mistake in the command line: the problem, then the usage; returns 2.
int tool_usage_error(const ToolHelp& help, const std::string& problem);

// An option the command takes: a flag, or one that takes the next argument as its value.
struct ToolOption {
    ToolOption(const char* optionName, bool* setFlag) : name(optionName), flag(setFlag) {}
    ToolOption(const char* optionName, const char** takeValue) : name(optionName), value(takeValue) {}
    const char* name;               // "--pack"
    bool* flag = nullptr;
    const char** value = nullptr;
};

// An operand, in the order the usage gives them: one argument, or every remaining one (at
// least one).
struct ToolOperand {
    ToolOperand(const char* operandName, const char** takeOne) : name(operandName), one(takeOne) {}
    ToolOperand(const char* operandName, std::vector<const char*>* takeAll) : name(operandName), all(takeAll) {}
    const char* name;               // as the usage shows it: "FILE.3ds"
    const char** one = nullptr;
    std::vector<const char*>* all = nullptr;
};

// Options may come anywhere; any other argument is the next operand ("-" alone is one).
// False, with the problem, for an unknown option, an option without its value, an operand
// missing or one too many.
bool tool_parse_arguments(int argc, char** argv, std::initializer_list<ToolOption> options,
                          std::initializer_list<ToolOperand> operands, std::string* problem);

// A whole number from min to max written as text (an option's value); false, with the problem
// naming what it is for, otherwise.
bool tool_parse_number(const char* what, const char* text, int64_t min, int64_t max, int64_t* number,
                       std::string* problem);
