#pragma once
// One small command-line parser for the project's programs: flags, options that take values,
// operands in order, and whole numbers in a range. The messages it gives name the argument and
// what was wanted; the caller prints them after its own name and exits with status 2.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// An option: a flag, one that takes the next argument as its value (the last one given
// counts), or a repeatable one that takes `arity` arguments each time, gathered in order.
struct CommandOption {
    CommandOption(const char* optionName, bool* setFlag) : name(optionName), flag(setFlag) {}
    CommandOption(const char* optionName, const char** takeValue) : name(optionName), value(takeValue) {}
    CommandOption(const char* optionName, std::vector<const char*>* gather, int valuesEach, const char* valuesWanted)
        : name(optionName), values(gather), arity(valuesEach), wanted(valuesWanted) {}
    const char* name;               // "--pack"
    bool* flag = nullptr;
    const char** value = nullptr;
    std::vector<const char*>* values = nullptr;
    int arity = 1;
    const char* wanted = "a value"; // for "--shot needs a time and a file name"
};

// An operand, in the order the usage gives them: one argument, or every remaining one (at
// least one).
struct CommandOperand {
    CommandOperand(const char* operandName, const char** takeOne) : name(operandName), one(takeOne) {}
    CommandOperand(const char* operandName, std::vector<const char*>* takeAll) : name(operandName), all(takeAll) {}
    const char* name;               // as the usage shows it: "FILE.3ds"
    const char** one = nullptr;
    std::vector<const char*>* all = nullptr;
};

// True when the arguments after argv[0] ask for help: --help or -h anywhere.
bool command_line_wants_help(int argc, char** argv);

// Options may come anywhere; any other argument is the next operand ("-" alone is one). The
// arguments an option takes are taken as they stand, also when they start with '-'. False,
// with the problem, for an unknown option, an option without its values, an operand missing
// or one too many.
bool command_line_parse(int argc, char** argv, std::initializer_list<CommandOption> options,
                        std::initializer_list<CommandOperand> operands, std::string* problem);

// A whole number from min to max written as text (an option's value); false, with the problem
// naming what it is for ("--jobs wants a whole number from 1 to 256, not 'many'"), otherwise.
bool command_line_number(const char* what, const char* text, int64_t min, int64_t max, int64_t* number,
                         std::string* problem);
// The same into an int, for ranges that fit one.
bool command_line_int(const char* what, const char* text, int min, int max, int* number, std::string* problem);
