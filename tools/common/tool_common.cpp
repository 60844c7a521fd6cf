#include "tool_common.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

bool tool_wants_help(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h"))
            return true;
    return false;
}

void tool_print_help(const ToolHelp& help, FILE* out) {
    std::fprintf(out, "%s\n%s", help.usage, help.details);
}

int tool_fail(const ToolHelp& help, const std::string& message) {
    std::fprintf(stderr, "ondrelle-tool %s: %s\n", help.command, message.c_str());
    return 1;
}

void tool_warn(const ToolHelp& help, const std::string& message) {
    std::fprintf(stderr, "ondrelle-tool %s: warning: %s\n", help.command, message.c_str());
}

int tool_usage_error(const ToolHelp& help, const std::string& problem) {
    std::fprintf(stderr, "ondrelle-tool %s: %s\n%s'ondrelle-tool %s --help' tells more.\n", help.command,
                 problem.c_str(), help.usage, help.command);
    return 2;
}

static const ToolOption* find_option(std::initializer_list<ToolOption> options, const char* name) {
    for (const ToolOption& option : options)
        if (!std::strcmp(option.name, name))
            return &option;
    return nullptr;
}

bool tool_parse_arguments(int argc, char** argv, std::initializer_list<ToolOption> options,
                          std::initializer_list<ToolOperand> operands, std::string* problem) {
    const ToolOperand* operand = operands.begin();
    bool operandFilled = false;   // the current operand took at least one argument
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument[0] == '-' && argument[1]) {
            const ToolOption* option = find_option(options, argument);
            if (!option) {
                *problem = std::string("unknown option ") + argument;
                return false;
            }
            if (option->flag) {
                *option->flag = true;
            } else if (i + 1 == argc) {
                *problem = std::string(argument) + " needs a value";
                return false;
            } else {
                *option->value = argv[++i];
            }
        } else if (operand == operands.end()) {
            *problem = std::string("unexpected argument '") + argument + "'";
            return false;
        } else if (operand->all) {
            operand->all->push_back(argument);
            operandFilled = true;
        } else {
            *operand->one = argument;
            ++operand;
        }
    }
    if (operand != operands.end() && !(operand->all && operandFilled)) {
        *problem = std::string("missing ") + operand->name;
        return false;
    }
    return true;
}

bool tool_parse_number(const char* what, const char* text, int64_t min, int64_t max, int64_t* number,
                       std::string* problem) {
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    if (errno || end == text || *end || value < min || value > max) {
        *problem = std::string(what) + " wants a whole number from " + std::to_string(min) + " to " +
                   std::to_string(max) + ", not '" + text + "'";
        return false;
    }
    *number = value;
    return true;
}
