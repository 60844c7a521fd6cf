// ondrelle-tool pack: gathers loose files into a packed data file.
#include <algorithm>
#include <cstdint>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/tool_common.h"
#include "formats/file_write.h"
#include "formats/pack_write.h"
#include "res/res.h"
#include "tool/commands.h"

namespace fs = std::filesystem;

namespace {

// Turns the command line into a list of files, each file into a named entry with its bytes in
// memory, and the entries into one packed image written in a single step. Root and output path are
// resolved before any file is looked at, since naming entries and skipping the old output both
// depend on them. The first file that cannot be found, named or read ends the command before
// anything is written.
const ToolHelp HELP = {
    "pack",
    "usage: ondrelle-tool pack OUT.dat [--seed N] [--root DIR] FILE...\n",
    "Writes a packed data file holding the given files (a directory adds every file\n"
    "below it). Each entry is named by its file's path relative to the root, with\n"
    "backslashes, as the program asks for it: DIR/gfx/voxel.tga becomes \"gfx\\voxel.tga\".\n\n"
    "  --seed N    scramble the tables with seed N when N is positive (default 1999);\n"
    "              0 or below stores them plain\n"
    "  --root DIR  the directory that entry names are relative to (default: the\n"
    "              working directory)\n",
};

// Any positive seed scrambles the tables; this one is ours (the help names it).
const int32_t DEFAULT_SEED = 1999;

int fail(const std::string& message) { return tool_fail(HELP, message); }

// Reads in 64 KB chunks until fread returns nothing, so the size need not be known beforehand.
// Data may hold part of the file when the result is false.
bool read_whole_file(const fs::path& path, std::vector<uint8_t>& data) {
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return false;
    data.clear();
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
        // Checked before the chunk is added, so data never grows past INT32_MAX bytes.
        if (data.size() + got > size_t(INT32_MAX)) {
            std::fclose(in);
            return false;
        }
        data.insert(data.end(), chunk, chunk + got);
    }
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    bool ok = !std::ferror(in);
    std::fclose(in);
    return ok;
}

// The files that one argument names: itself, or every regular file below a directory, sorted.
bool collect_files(const fs::path& argument, std::vector<fs::path>& files, std::string& error) {
    std::error_code code;
    if (fs::is_regular_file(argument, code)) {
        files.push_back(argument);
        return true;
    }
    if (!fs::is_directory(argument, code)) {
        error = "no such file: " + argument.string();
        return false;
    }
    std::vector<fs::path> found;
    // The error_code overloads report through code instead of throwing. A failed increment leaves
    // code set, which ends the loop and is reported below.
    for (fs::recursive_directory_iterator it(argument, code), end; !code && it != end; it.increment(code))
        if (it->is_regular_file(code))
            found.push_back(it->path());
    if (code) {
        error = "cannot read directory " + argument.string() + ": " + code.message();
        return false;
    }
    // Directory iteration has no defined order; sorting keeps the entry order the same from run to
    // run. Only this argument's files are sorted, so the arguments themselves keep their order.
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return true;
}

// Sets name only on success. The root must already be canonical, because lexically_relative
// compares the paths as text and would not see through a symbolic link or a relative root.
bool entry_name(const fs::path& file, const fs::path& root, std::string& name, std::string& error) {
    std::error_code code;
    fs::path relative = fs::canonical(file, code).lexically_relative(root);
    std::string text = relative.generic_string();
    // A file outside the root gives a relative path that climbs, such as "../other/a.tga", and is
    // refused here.
    if (code || text.empty() || text == "." || text.compare(0, 2, "..") == 0) {
        error = file.string() + " is not below the root " + root.string();
        return false;
    }
    std::replace(text.begin(), text.end(), '/', '\\');
    // The >= leaves one byte of the record for the terminating zero. The 39 in the message is
    // written out by hand and has to follow ARCHIVE_NAME_BYTES.
    if (text.size() >= size_t(ARCHIVE_NAME_BYTES)) {
        error = "entry name \"" + text + "\" is longer than 39 characters";
        return false;
    }
    name = text;
    return true;
}

}  // namespace

int cmd_pack(int argc, char** argv) {
    const char* output = nullptr;
    const char* rootOption = ".";
    const char* seedOption = nullptr;
    std::vector<const char*> fileArguments;
    int status = tool_start(HELP, argc, argv, {{"--seed", &seedOption}, {"--root", &rootOption}},
                            {{"OUT.dat", &output}, {"FILE...", &fileArguments}});
    if (status != TOOL_GO_ON)
        return status;
    int64_t seed = DEFAULT_SEED;
    std::string problem;
    // The limits passed here are what make the narrowing to int32_t for pack_build lossless.
    if (seedOption && !command_line_number("--seed", seedOption, INT32_MIN, INT32_MAX, &seed, &problem))
        return tool_usage_error(HELP, problem);
    std::vector<fs::path> arguments(fileArguments.begin(), fileArguments.end());

    std::error_code code;
    fs::path root = fs::canonical(rootOption, code);
    if (code || !fs::is_directory(root))
        return fail(std::string("no such directory: ") + rootOption);
    // The output may not exist yet; weakly_canonical accepts that where canonical would fail.
    fs::path outputPath = fs::weakly_canonical(output, code);

    std::string error;
    std::vector<fs::path> files;
    for (const fs::path& argument : arguments)
        if (!collect_files(argument, files, error))
            return fail(error);
    std::vector<PackEntry> entries;
    for (const fs::path& file : files) {
        // On a first run there is no output to match: the call then yields false and the file is
        // kept.
        if (fs::equivalent(file, outputPath, code))
            continue;   // a directory argument may hold the output of an earlier run
        PackEntry entry;
        if (!entry_name(file, root, entry.name, error))
            return fail(error);
        if (!read_whole_file(file, entry.data))
            return fail("cannot read " + file.string());
        entries.push_back(std::move(entry));
    }
    // Reached when the arguments were empty directories or held nothing but the old output.
    if (entries.empty())
        return fail("no files to pack");
    // An empty result is pack_build's sign of failure, as there is at least one entry by now.
    std::vector<uint8_t> packed = pack_build(entries, int32_t(seed));
    if (packed.empty())
        return fail("the files do not fit in one packed data file (2 GB at most)");
    if (!file_replace_bytes(output, packed))
        return tool_write_failed(HELP, output);
    std::error_code written;
    // When OUT is a pipe or device, the report goes to stderr so that it cannot mix with the
    // packed bytes.
    FILE* report = fs::is_regular_file(output, written) ? stdout : stderr;   // stdout may carry the file
    // The temporary string behind c_str() lives until the end of this full statement, so the
    // pointer is still valid while fprintf runs.
    std::fprintf(report, "%s: %zu %s, %zu bytes, %s\n", output, entries.size(), entries.size() == 1 ? "entry" : "entries",
                packed.size(),
                seed > 0 ? ("tables scrambled with seed " + std::to_string(seed)).c_str() : "tables stored plain");
    return 0;
}
