/*
 * Formats a command's help and error text and turns each outcome into an exit status. A command
 * calls tool_start first and goes on when it gets TOOL_GO_ON; 0 and 2 are final results to return
 * as they are.
 */
#include "common/tool_common.h"

#include <cerrno>
#include <cstring>

#include "formats/png_write.h"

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
    // No newline is added after help.usage, so the usage text must end with its own.
    std::fprintf(stderr, "ondrelle-tool %s: %s\n%s'ondrelle-tool %s --help' tells more.\n", help.command,
                 problem.c_str(), help.usage, help.command);
    return 2;
}

int tool_write_failed(const ToolHelp& help, const char* path) {
    // errno is read here, so call this directly after the call that failed.
    return tool_fail(help, std::string("cannot write ") + path + ": " + std::strerror(errno));
}

int tool_start(const ToolHelp& help, int argc, char** argv, std::initializer_list<CommandOption> options,
               std::initializer_list<CommandOperand> operands) {
    // Help is looked for before parsing, so a command line with mistakes in it still gets help and
    // status 0.
    if (command_line_wants_help(argc, argv)) {
        tool_print_help(help, stdout);
        return 0;
    }
    std::string problem;
    if (!command_line_parse(argc, argv, options, operands, &problem))
        return tool_usage_error(help, problem);
    return TOOL_GO_ON;
}

bool tool_png_name(const char* what, const char* path, std::string* problem) {
    if (png_file_name(path))
        return true;
    *problem = std::string(what) + " is written as PNG data, so its name must end in .png, not '" + path + "'";
    return false;
}
