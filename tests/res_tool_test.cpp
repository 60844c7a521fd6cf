// The packing commands as a user runs them, and the tools' view of assets.
#include <fstream>
#include <iterator>

#include "common/tool_assets.h"
#include "formats/pack_write.h"
#include "res_test.h"
#include "tool_run.h"

namespace {

// The shift by 7 keeps the pattern from repeating every 256 bytes, as i * 131 alone would, so a
// chunk copied twice or from the wrong offset shows. With salt 3 the bytes begin 3, 134, and byte
// 128 is 131 ^ 1 = 130.
std::vector<uint8_t> pattern(size_t size, unsigned salt) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t((i * 131 + salt) ^ (i >> 7));
    return bytes;
}

// Binary mode keeps CR LF and 0x1a as they are on disk. A file that cannot be opened gives an
// empty vector, just as an empty file does.
std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A name that cannot be opened gives the single byte '?', while an empty entry gives no bytes, so
// the tests can tell a refused or missing resource from an empty one.
std::vector<uint8_t> resource_bytes(const char* name) {
    ResFile* file = res_open(name);
    if (!file)
        return {'?'};
    std::vector<uint8_t> data(size_t(res_size(file)));
    int32_t got = res_read(data.data(), 1, int32_t(data.size()), file);
    res_close(file);
    // Shrinking to the bytes read makes a short read show as a wrong length, not as trailing
    // zeros.
    data.resize(size_t(got));
    return data;
}

const ToolHelp TEST_COMMAND = {"test", "usage: ondrelle-tool test\n", ""};

// path is where the file is written on disk; entry is the name the pack must give it: relative to
// --root tree, with backslashes and with the letter case kept.
struct TreeFile {
    const char* path;
    const char* entry;
    std::vector<uint8_t> bytes;
};

// Text-mode traps (CR LF, ^Z, zero bytes), an empty file, and one longer than a copy chunk.
std::vector<TreeFile> sample_tree() {
    return {
        {"tree/gfx/voxel.tga", "gfx\\voxel.tga", {0, '\r', '\n', 0x1a, 0xff, 0, 'x'}},
        {"tree/gfx/sub/Mixed.PCX", "gfx\\sub\\Mixed.PCX", pattern(70000, 3)},
        {"tree/empty", "empty", {}},
    };
}

}  // namespace

TEST_F(ResScratch, PackThenReadEveryEntryBackThroughTheLayer) {
    const std::vector<TreeFile> tree = sample_tree();
    for (const TreeFile& file : tree)
        write_file(file.path, file.bytes);
    for (const char* seedOption : {"", "--seed 0", "--seed 424242"}) {
        SCOPED_TRACE(seedOption);
        ToolRun packed = tool_run(std::string("pack out.dat ") + seedOption + " --root tree tree");
        ASSERT_EQ(packed.status, 0) << packed.output;
        int slot = archive_mount("out.dat");
        ASSERT_GE(slot, 0);
        const ArchiveSlot* mounted = archive_slot(slot);
        EXPECT_EQ(mounted->count, 3);
        // A pack made without --seed must come out seeded too: only "--seed 0" may leave the
        // mounted seed at zero or below.
        EXPECT_EQ(mounted->seed > 0, std::string(seedOption) != "--seed 0");
        for (const TreeFile& file : tree)
            EXPECT_EQ(resource_bytes(file.entry), file.bytes) << file.entry;
        archive_unmount(slot);

        ToolRun listed = tool_run("list out.dat");
        EXPECT_EQ(listed.status, 0);
        for (const TreeFile& file : tree)
            EXPECT_NE(listed.output.find(file.entry), std::string::npos) << listed.output;
        // The request differs from the stored gfx\sub\Mixed.PCX in slashes and letter case, so
        // this also checks that the lookup ignores both.
        ToolRun extracted = tool_run("extract out.dat gfx/SUB/mixed.pcx copy.bin");
        EXPECT_EQ(extracted.status, 0) << extracted.output;
        EXPECT_EQ(file_bytes("copy.bin"), tree[1].bytes);
    }
}

TEST_F(ResScratch, PackingCommandsFailClearly) {
    write_file("tree/a.bin", {1, 2, 3});
    write_file("outside.bin", {4});
    write_file(std::string("tree/") + std::string(40, 'n'), {5});
    write_file("not-a-pack.dat", {'n', 'o', 'p', 'e'});
    write_file("good.dat", pack_build({{"a.bin", {1, 2, 3}}}, 5));
    // The pack loses its last 10 bytes but must still mount: the extract case expects "cut short",
    // a complaint about the entry, where a bad pack would give "cannot mount".
    std::vector<uint8_t> cut = pack_build({{"cut.bin", std::vector<uint8_t>(50, 7)}}, 0);
    cut.resize(cut.size() - 10);
    write_file("cut.dat", cut);

    // Each row holds a command, its exit status and text its output must contain. Status 2 means
    // the command line itself is wrong, 1 that a well-formed command could not be carried out. The
    // seed 2147483648 is one past the largest 32-bit signed value.
    const ToolCase cases[] = {
        {"pack out.dat --root tree outside.bin", 1, "outside.bin is not below the root"},
        {"pack out.dat --root tree tree/missing.bin", 1, "no such file: tree/missing.bin"},
        {"pack out.dat --root tree tree", 1, "longer than 39 characters"},
        {"pack out.dat --seed lots tree/a.bin", 2, "--seed wants a whole number from -2147483648 to 2147483647, not 'lots'"},
        {"pack out.dat --seed 2147483648 tree/a.bin", 2, "--seed wants a whole number"},
        {"pack out.dat --root nowhere tree/a.bin", 1, "no such directory: nowhere"},
        {"pack out.dat --fast tree/a.bin", 2, "unknown option --fast"},
        {"pack out.dat tree/a.bin --root", 2, "--root needs a value"},
        {"pack out.dat", 2, "missing FILE..."},
        {"pack", 2, "missing OUT.dat"},
        {"list not-a-pack.dat", 1, "cannot mount not-a-pack.dat: not a packed data file (no \"WPAK\""},
        {"list missing.dat", 1, "cannot mount missing.dat: the file cannot be opened"},
        {"list", 2, "missing FILE.dat"},
        {"list good.dat more", 2, "unexpected argument 'more'"},
        {"extract good.dat b.bin out.bin", 1, "no entry \"b.bin\" in good.dat"},
        {"extract cut.dat cut.bin out.bin", 1, "cut short"},
        {"extract good.dat a.bin no-such-dir/out.bin", 1, "cannot write no-such-dir/out.bin"},
        {"extract missing.dat a.bin out.bin", 1, "cannot mount missing.dat"},
        {"extract good.dat a.bin", 2, "missing OUT"},
    };
    expect_tool_cases(cases);
    EXPECT_FALSE(std::filesystem::exists("out.dat"));
    EXPECT_FALSE(std::filesystem::exists("out.bin")) << "a cut-short entry leaves no partial copy";
    for (const char* command : {"pack", "list", "extract"})
        EXPECT_EQ(tool_run(std::string(command) + " --help").status, 0) << command;
}

TEST_F(ResScratch, ToolsMountAsTheProgramDoes) {
    // A null path asks for the default ondrel.dat, which may be absent. A pack that is named
    // explicitly has to exist, so missing.dat fails below.
    EXPECT_TRUE(tool_mount(TEST_COMMAND, nullptr)) << "no ondrel.dat: loose files only";
    EXPECT_EQ(archive_slot(31)->count, 0);
    EXPECT_FALSE(tool_mount(TEST_COMMAND, "missing.dat"));

    write_file("ondrel.dat", pack_build({{"gfx\\logo.tga", {9, 9}}}, 11));
    EXPECT_TRUE(tool_mount(TEST_COMMAND, nullptr));
    EXPECT_EQ(archive_slot(31)->count, 1);
    archive_unmount(31);

    // A path too long for a slot still mounts, and its entries can be read.
    const std::string deep = "a-directory-with-a-long-name/and-another-one-below-it";
    write_file(deep + "/pack.dat", pack_build({{"deep.bin", {7, 8}}}, 0));
    // This guards the premise of the case: the path is 62 characters long, and the test means
    // nothing if ARCHIVE_NAME_BYTES grows beyond that.
    ASSERT_GE((deep + "/pack.dat").size(), size_t(ARCHIVE_NAME_BYTES));
    EXPECT_TRUE(tool_mount(TEST_COMMAND, (deep + "/pack.dat").c_str()));
    EXPECT_EQ(resource_bytes("deep.bin"), (std::vector<uint8_t>{7, 8}));
}

TEST_F(ResScratch, ToolArgumentsBecomeResourceNamesOrHostPaths) {
    write_file("p.dat", pack_build({{"gfx\\logo.tga", {1}}}, 0));
    ASSERT_GE(archive_mount("p.dat"), 0);
    write_file("loose.tga", {2});
    EXPECT_EQ(tool_resource_name("GFX\\LOGO.TGA"), "GFX\\LOGO.TGA");
    // Slashes turn into backslashes here because the pack holds that entry; a name found nowhere,
    // like missing.tga below, comes back unchanged.
    EXPECT_EQ(tool_resource_name("gfx/logo.tga"), "gfx\\logo.tga");
    EXPECT_EQ(tool_resource_name("loose.tga"), "loose.tga");
    EXPECT_EQ(tool_resource_name("missing.tga"), "missing.tga");
    EXPECT_EQ(resource_bytes((scratch + "/loose.tga").c_str()), std::vector<uint8_t>{'?'})
        << "host paths stay off until an argument needs them";

    const std::string host = scratch + "/loose.tga";
    // Besides returning the name, this call lets the layer open that one path, so the check that
    // host paths are off has to come before it.
    EXPECT_EQ(tool_resource_name(host.c_str()), host);
    EXPECT_EQ(resource_bytes(host.c_str()), std::vector<uint8_t>{2});

    // Only the path the user named: any other name that leaves the working directory, such as
    // one read from inside that file, is still refused.
    write_file("other.tga", {3});
    EXPECT_EQ(resource_bytes((scratch + "/other.tga").c_str()), std::vector<uint8_t>{'?'});
    // This is the same file as the permitted one, spelled differently, and it is still refused:
    // permission goes by the path as given.
    EXPECT_EQ(resource_bytes((scratch + "/./loose.tga").c_str()), std::vector<uint8_t>{'?'});
    // The name climbs out of the scratch directory and straight back in through its last
    // component, so it leads to a file that exists. The '?' therefore comes from the refusal and
    // not from a missing file.
    const std::string outward = "../" + scratch.substr(scratch.rfind('/') + 1) + "/other.tga";
    EXPECT_EQ(resource_bytes(outward.c_str()), std::vector<uint8_t>{'?'});
}

TEST_F(ResScratch, MissingResourcesSayWhyTheNameIsRefused) {
    struct Case {
        const char* argument;
        const char* message;
    };
    const Case cases[] = {
        {"..\\x.tga", "refused name ..\\x.tga: it steps out of the working directory with \"..\""},
        {"/no/such/x.tga", "refused name /no/such/x.tga: it is absolute"},
        {"C:\\x.tga", "refused name C:\\x.tga: it starts with a drive prefix"},
        {"gfx\\\\x.tga", "refused name gfx\\\\x.tga: it has an empty component"},
        {"", "refused name : it is empty"},
        {"gfx\\x.tga", "no such picture: gfx\\x.tga (neither in the packed data file nor under the working directory)"},
    };
    for (const Case& c : cases) {
        const std::string name = tool_resource_name(c.argument);
        const std::string message = tool_missing_resource(c.argument, name, "picture");
        // Position 0 is required, so the message must begin with the expected text, though more
        // may follow it.
        EXPECT_EQ(message.find(c.message), 0u) << c.argument << ": " << message;
    }
}
