// Splits the input at zero bytes into a command line and parses it as the programs do: flags,
// options with one value and with two, operands one by one and all the rest, numbers in a range.
#include <cstdint>
#include <string>
#include <vector>

#include "base/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words(1, "program");
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            words.emplace_back();
        else
            words.back() += char(data[i]);
    }
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    int argc = int(words.size());

    bool flag = false;
    const char* value = nullptr;
    const char* first = nullptr;
    std::vector<const char*> pairs, rest;
    std::string problem;
    command_line_wants_help(argc, argv.data());
    if (command_line_parse(argc, argv.data(), {{"--flag", &flag}, {"--value", &value}, {"--pair", &pairs, 2, "two"}},
                           {{"FIRST", &first}, {"REST", &rest}}, &problem)) {
        int number = 0;
        int64_t wide = 0;
        if (value)
            command_line_int("--value", value, -1000, 1000, &number, &problem);
        for (const char* text : pairs)
            command_line_number("--pair", text, INT64_MIN, INT64_MAX, &wide, &problem);
    }
    return 0;
}
