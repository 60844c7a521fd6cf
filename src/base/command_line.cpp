/*
 * Walks argv once from left to right, sorting each argument into an option or the next operand and
 * storing results through the pointers in the caller's tables. Stored values point into argv
 * itself, so they last only as long as it does. Parsing stops at the first problem, and what was
 * stored before it stays stored. Numbers remain text here until a separate call converts them.
 */
#include "base/command_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

bool command_line_wants_help(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h"))
            return true;
    return false;
}

static const CommandOption* find_option(std::initializer_list<CommandOption> options, const char* name) {
    for (const CommandOption& option : options)
        if (!std::strcmp(option.name, name))
            return &option;
    return nullptr;
}

// Takes the values of the option at argv[*at], moving *at to its last value.
static bool take_values(const CommandOption& option, int argc, char** argv, int* at, std::string* problem) {
    if (option.flag) {
        *option.flag = true;
        return true;
    }
    // The last value needed sits at *at + arity: with argc 4, a two-value option at index 2 would
    // need index 4 and is refused before anything is stored.
    if (*at + option.arity >= argc) {
        *problem = std::string(option.name) + " needs " + option.wanted;
        return false;
    }
    for (int k = 1; k <= option.arity; ++k) {
        if (option.values)
            option.values->push_back(argv[*at + k]);
        else
            *option.value = argv[*at + k];
    }
    *at += option.arity;
    return true;
}

bool command_line_parse(int argc, char** argv, std::initializer_list<CommandOption> options,
                        std::initializer_list<CommandOperand> operands, std::string* problem) {
    const CommandOperand* operand = operands.begin();
    bool operandFilled = false;   // the current operand took at least one argument
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        // An empty argument fails this test too and counts as an operand.
        if (argument[0] == '-' && argument[1]) {
            const CommandOption* option = find_option(options, argument);
            if (!option) {
                *problem = std::string("unknown option ") + argument;
                return false;
            }
            // Moves i to the option's last value, so the loop's ++i lands on the argument after
            // it.
            if (!take_values(*option, argc, argv, &i, problem))
                return false;
        } else if (operand == operands.end()) {
            *problem = std::string("unexpected argument '") + argument + "'";
            return false;
        } else if (operand->all) {
            // The operand is not stepped past, so none listed after it could ever be filled.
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

bool command_line_number(const char* what, const char* text, int64_t min, int64_t max, int64_t* number,
                         std::string* problem) {
    // strtoll sets errno on overflow but never clears it, so an old error would refuse a good
    // number.
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    // end == text catches text without digits, *end catches trailing characters as in "12x".
    if (errno || end == text || *end || value < min || value > max) {
        *problem = std::string(what) + " wants a whole number from " + std::to_string(min) + " to " +
                   std::to_string(max) + ", not '" + text + "'";
        return false;
    }
    *number = value;
    return true;
}

bool command_line_int(const char* what, const char* text, int min, int max, int* number, std::string* problem) {
    int64_t value = 0;
    if (!command_line_number(what, text, min, max, &value, problem))
        return false;
    *number = int(value);
    return true;
}
