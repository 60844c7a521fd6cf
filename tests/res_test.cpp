// The resource layer: the shared generator, scrambling, mounting, lookup, loose files, and
// reads and seeks confined to a resource.
#include "res_test.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "base/byte_order.h"
#include "formats/pack_write.h"
#include "res/random.h"

namespace {

// The generator written out from its definition, apart from the code under test.
uint32_t lcg_step(uint32_t state) { return state * 214013u + 2531011u; }
// Keeps bits 16 to 30, so a draw lies between 0 and 32767 and the low state bits never show. From
// state 1 one step gives 214013 + 2531011 = 2745024, and 2745024 >> 16 is 41, the first value the
// sequence test expects.
int lcg_draw(uint32_t state) { return int((state >> 16) & 0x7fff); }

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Asks for 16 bytes more than the resource claims to hold, so a read that ran past its end would
// show up as extra bytes in the result. The item size is 1, which makes the returned count a byte
// count.
std::vector<uint8_t> read_all(ResFile* file) {
    std::vector<uint8_t> data(size_t(res_size(file)) + 16);
    int32_t got = res_read(data.data(), 1, int32_t(data.size()), file);
    data.resize(size_t(got));
    return data;
}

std::string read_resource(const char* name) {
    ResFile* file = res_open(name);
    if (!file)
        return "<none>";
    std::vector<uint8_t> data = read_all(file);
    res_close(file);
    return {data.begin(), data.end()};
}

// The count includes the "." and ".." entries and the descriptor that opendir itself holds, so
// only the difference between two calls means anything.
int open_descriptors() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dir && readdir(dir))
        ++count;
    if (dir)
        closedir(dir);
    return count;
}

// A packed file's header and tables written field by field, unscrambled.
struct RawPack {
    int32_t seed = 0;
    std::vector<std::string> names;   // at most 40 bytes each, no terminator when 40
    // Parallel to names: bytes() indexes both by entry number, so each needs at least as many
    // elements as there are names.
    std::vector<int32_t> sizes, offsets;
    std::vector<uint8_t> extra;       // 16 bytes per entry

    // Where content may begin: 12 header bytes, then 40 for the name, 4 for the size, 4 for the
    // offset and 16 extra bytes per entry. One entry gives 76, two give 140. The result matches
    // bytes() only when extra really holds 16 bytes per entry.
    int32_t tables_end() const { return int32_t(12 + 64 * names.size()); }

    // Lays out magic, count and seed, then four whole tables one after another: names, sizes,
    // offsets, extra. Content is not included; the tests append it afterwards, at the offsets they
    // worked out from tables_end(). The header itself is never scrambled, since a reader needs the
    // seed before it can undo the tables.
    std::vector<uint8_t> bytes(bool scramble) const {
        std::vector<uint8_t> out = bytes_of("WPAK");
        append32le(out, uint32_t(names.size()));
        append32le(out, uint32_t(seed));
        std::vector<uint8_t> tables[4];
        for (const std::string& name : names) {
            // The zero fill terminates shorter names. A name of exactly 40 bytes fills its record
            // and gets no terminator; a longer one would overrun the record in the copy below.
            std::vector<uint8_t> record(40, 0);
            std::memcpy(record.data(), name.data(), name.size());
            tables[0].insert(tables[0].end(), record.begin(), record.end());
        }
        for (size_t i = 0; i < names.size(); ++i) {
            append32le(tables[1], uint32_t(sizes[i]));
            append32le(tables[2], uint32_t(offsets[i]));
        }
        tables[3] = extra;
        for (std::vector<uint8_t>& table : tables) {
            // The state restarts from the seed for each table instead of running on from the last
            // one. Inside a table it steps once per byte before the draw, and the low 8 bits of
            // the draw are XORed in.
            uint32_t state = uint32_t(seed);
            for (uint8_t& byte : table)
                if (scramble)
                    byte ^= uint8_t(lcg_draw(state = lcg_step(state)) & 0xff);
            out.insert(out.end(), table.begin(), table.end());
        }
        return out;
    }
};

}  // namespace

TEST(ResRandom, FollowsTheLinearCongruentialSequence) {
    random_seed(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (int value : expected)
        EXPECT_EQ(random_next(), value);
    // The largest state checks the wrap at 32 bits: 0xFFFFFFFF acts as -1, so the next state is
    // 2531011 - 214013 = 2316998 and the draw is 35.
    random_seed(0xFFFFFFFFu);
    EXPECT_EQ(random_next(), lcg_draw(lcg_step(0xFFFFFFFFu)));
    EXPECT_EQ(random_state(), lcg_step(0xFFFFFFFFu));
}

TEST(ResScramble, UndoesItselfAndResumesFromADrawnValue) {
    random_seed(777);
    std::vector<uint8_t> data = bytes_of("some table bytes, scrambled twice");
    const std::vector<uint8_t> original = data;
    archive_scramble(data.data(), 4242, int32_t(data.size()));
    EXPECT_NE(data, original);
    // Step 4: the generator is reseeded with the value drawn before the pass.
    EXPECT_EQ(random_state(), uint32_t(lcg_draw(lcg_step(777))));
    // XOR with the same byte sequence cancels itself, so a second pass with the same seed restores
    // the data. The global generator stands elsewhere by now, which must not matter because the
    // pass takes its own seed.
    archive_scramble(data.data(), 4242, int32_t(data.size()));
    EXPECT_EQ(data, original);

    // Every table starts again from the seed: a short one takes the long one's leading bytes.
    std::vector<uint8_t> longer(16, 0), shorter(4, 0);
    // Over zero bytes XOR leaves the key sequence itself, so comparing the two buffers compares
    // the sequences directly.
    archive_scramble(longer.data(), 99, 16);
    archive_scramble(shorter.data(), 99, 4);
    EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), longer.begin()));
}

TEST_F(ResScratch, MountsAScrambledFileWrittenFromTheGeneratorsDefinition) {
    RawPack raw;
    raw.seed = 12345;
    raw.names = {"gfx\\voxel.tga", "readme"};
    raw.sizes = {6, 3};
    // With two entries the tables end at 140, so "readme" takes "abc" at 140 and the first entry
    // takes "VOXELS" at 143. A reader that added up sizes in directory order, ignoring the stored
    // offsets, would get both wrong.
    raw.offsets = {raw.tables_end() + 3, raw.tables_end()};   // out of directory order
    for (int i = 0; i < 32; ++i)
        raw.extra.push_back(uint8_t(i * 7));
    std::vector<uint8_t> file = raw.bytes(true);
    for (uint8_t byte : bytes_of("abcVOXELS"))
        file.push_back(byte);
    write_file("scrambled.dat", file);

    // A known state before mounting lets the test predict the state afterwards. The scrambling
    // seed comes from the file and is independent of this 5.
    random_seed(5);
    int slot = archive_mount("scrambled.dat");
    ASSERT_EQ(slot, 31);
    // Replays what mounting does to the shared generator: one draw is taken per table and becomes
    // the state from which the next table's draw is made. Four tables therefore mean four nested
    // step-and-draw rounds starting from 5.
    uint32_t expectedState = 5;
    for (int table = 0; table < 4; ++table)   // each table's pass reseeds with a drawn value
        expectedState = uint32_t(lcg_draw(lcg_step(expectedState)));
    EXPECT_EQ(random_state(), expectedState);

    const ArchiveSlot* mounted = archive_slot(slot);
    EXPECT_EQ(mounted->seed, 12345);
    EXPECT_STREQ(mounted->names, "gfx\\voxel.tga");
    // Names stay in fixed records of 40 bytes after mounting, so entry i starts at names + 40 * i.
    EXPECT_STREQ(mounted->names + 40, "readme");
    EXPECT_EQ(mounted->sizes[0], 6);
    EXPECT_EQ(mounted->offsets[1], raw.tables_end());
    EXPECT_EQ(std::vector<uint8_t>(mounted->extra, mounted->extra + 32), raw.extra);
    EXPECT_EQ(read_resource("gfx\\voxel.tga"), "VOXELS");
    EXPECT_EQ(read_resource("README"), "abc");
}

TEST_F(ResScratch, PlainSeedsTakeTablesAsStoredAndLeaveTheGenerator) {
    // Zero and negative seeds both mark tables that are stored unscrambled, so no pass runs and
    // the generator is never reseeded.
    for (int32_t seed : {0, -7}) {
        RawPack raw;
        raw.seed = seed;
        raw.names = {"plain"};
        raw.sizes = {2};
        raw.offsets = {raw.tables_end()};
        raw.extra.assign(16, 0xEE);
        std::vector<uint8_t> file = raw.bytes(false);
        file.push_back('o');
        file.push_back('k');
        write_file("plain.dat", file);
        random_seed(31337);
        int slot = archive_mount("plain.dat");
        // A plain expectation followed by continue, where a fatal assertion would end the test, so
        // that a failure with seed 0 still lets seed -7 be tried.
        EXPECT_EQ(slot, 31) << seed;
        if (slot != 31)
            continue;
        EXPECT_EQ(random_state(), 31337u) << seed;
        EXPECT_EQ(archive_slot(slot)->extra[15], 0xEE);
        EXPECT_EQ(read_resource("plain"), "ok");
        // Frees slot 31 again; otherwise the next round would land in slot 30 and fail its slot
        // check.
        archive_unmount(slot);
    }
}

TEST_F(ResScratch, RefusedMountsLeaveTheSlotFree) {
    std::vector<uint8_t> good = pack_build({{"a", bytes_of("x")}}, 0);
    // Overwrites bytes 4 to 7, the little-endian entry count, and leaves the rest as it was. A
    // count of -1 becomes four 0xFF bytes.
    auto with_count = [&](int32_t count) {
        std::vector<uint8_t> file = good;
        for (int i = 0; i < 4; ++i)
            file[4 + i] = uint8_t(uint32_t(count) >> (8 * i));
        return file;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int expected;
    };
    std::vector<uint8_t> badMagic = good;
    badMagic[0] = 'Q';
    // The codes follow the order of the checks: -3 for the magic, -4 for a count below 1, -5 for a
    // file too short for what it declares. One entry needs 76 bytes of header and tables, so 70
    // stops inside them; a count of 2 needs 140. For 0x7fffffff entries a 32-bit 12 + 64 * count
    // would wrap to -52 and seem to fit, so the size check has to survive that.
    const Case cases[] = {
        {"wrong magic", badMagic, -3},
        {"empty file", {}, -3},
        {"count 0", with_count(0), -4},
        {"negative count", with_count(-1), -4},
        {"ends after the magic", bytes_of("WPAK"), -4},
        {"ends inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 10), -5},
        {"ends inside the tables", std::vector<uint8_t>(good.begin(), good.begin() + 70), -5},
        {"count beyond the file", with_count(2), -5},
        {"huge count", with_count(0x7fffffff), -5},
    };
    for (const Case& c : cases) {
        write_file("bad.dat", c.bytes);
        EXPECT_EQ(archive_mount("bad.dat"), c.expected) << c.what;
        // A count of 0 is what marks a slot as free, so a refused file must not leave its count
        // behind.
        EXPECT_EQ(archive_slot(31)->count, 0) << c.what;
    }
    EXPECT_EQ(archive_mount("missing.dat"), -2);
    // A path must leave room for a terminator within 40 characters. The file with the 40-character
    // name does exist, so -2 here comes from the length of the name; one character fewer mounts.
    // Getting slot 31 at the end also shows that none of the refusals used up a slot.
    std::string longName(40, 'n');
    write_file(longName, good);
    EXPECT_EQ(archive_mount(longName.c_str()), -2);
    write_file(longName.substr(1), good);
    EXPECT_EQ(archive_mount(longName.substr(1).c_str()), 31) << "39 characters fit";
}

TEST_F(ResScratch, SlotsFillFromTheTopAndUnmountOnce) {
    write_file("good.dat", pack_build({{"a", bytes_of("x")}}, 0));
    EXPECT_EQ(archive_mount("good.dat"), 31);
    EXPECT_EQ(archive_mount("good.dat"), 30);
    // Mounting the same file again is allowed and takes a new slot each time. Slots 31 down to 0
    // make 32, after which mounting returns -1.
    for (int expected = 29; expected >= 0; --expected)
        ASSERT_EQ(archive_mount("good.dat"), expected);
    EXPECT_EQ(archive_mount("good.dat"), -1);
    archive_unmount(31);
    EXPECT_EQ(archive_slot(31)->count, 0);
    EXPECT_EQ(archive_slot(31)->names, nullptr);
    EXPECT_EQ(archive_slot(31)->path[0], '\0');
    archive_unmount(31);   // already free: nothing happens
    // Numbers outside 0 to 31 are ignored, and the checks below confirm that neighbouring slot 30
    // is untouched.
    archive_unmount(-2);
    archive_unmount(32);
    EXPECT_EQ(archive_slot(30)->count, 1);
    // The search for a free slot starts from the top each time, so the gap at 31 is filled again
    // although the lower slots are taken.
    EXPECT_EQ(archive_mount("good.dat"), 31);
}

TEST_F(ResScratch, LookupIgnoresCaseNotSlashesAndTheLastMatchWins) {
    // "dup" and "DUP" are the same name once case is ignored, which makes the later entry of the
    // pack the one that counts. "MAZE.Z" covers both ends of the alphabet, where a wrong range
    // comparison would miss a letter.
    write_file("first.dat", pack_build({{"GFX\\VOXEL.TGA", bytes_of("first")}, {"dup", bytes_of("early")},
                                        {"DUP", bytes_of("late")}, {"MAZE.Z", bytes_of("az")}}, 77));
    write_file("second.dat", pack_build({{"gfx\\voxel.tga", bytes_of("second")}}, 0));
    EXPECT_EQ(archive_mount("first.dat"), 31);
    EXPECT_EQ(archive_mount("second.dat"), 30);
    EXPECT_EQ(read_resource("gfx\\voxel.tga"), "first") << "slot 31 beats slot 30";
    EXPECT_EQ(read_resource("Dup"), "late");
    EXPECT_EQ(read_resource("maze.z"), "az") << "A and Z are both letters";
    // Inside a packed file a slash and a backslash are different characters, and no loose file
    // exists here to answer instead. The next check rules out matching by prefix.
    EXPECT_EQ(read_resource("gfx/voxel.tga"), "<none>");
    EXPECT_EQ(read_resource("gfx\\voxel.tg"), "<none>");
    archive_unmount(31);
    EXPECT_EQ(read_resource("gfx\\Voxel.tga"), "second");
}

TEST_F(ResScratch, UnmountFallsBackToTheLooseFile) {
    write_file("a.bin", bytes_of("loose"));
    write_file("p.dat", pack_build({{"a.bin", bytes_of("packed")}}, 3));
    int slot = archive_mount("p.dat");
    EXPECT_EQ(read_resource("a.bin"), "packed");
    archive_unmount(slot);
    EXPECT_EQ(read_resource("a.bin"), "loose");
    // Removing the loose file shows that the previous answer came from it and not from a leftover
    // of the unmounted pack.
    std::remove("a.bin");
    EXPECT_EQ(read_resource("a.bin"), "<none>");
}

TEST_F(ResScratch, OpenEntryKeepsWorkingAfterUnmount) {
    write_file("p.dat", pack_build({{"a.bin", bytes_of("packed")}}, 3));
    int slot = archive_mount("p.dat");
    ResFile* kept = res_open("a.bin");
    ASSERT_NE(kept, nullptr);
    // An open resource has its own stream and position, so dropping the slot with its names and
    // tables must not disturb it.
    archive_unmount(slot);
    std::vector<uint8_t> data = read_all(kept);
    EXPECT_EQ(std::string(data.begin(), data.end()), "packed");
    res_close(kept);
}

TEST_F(ResScratch, ExistsLeavesNothingOpen) {
    write_file("here.bin", bytes_of("x"));
    write_file("p.dat", pack_build({{"entry", bytes_of("y")}}, 0));
    archive_mount("p.dat");
    // Counted after mounting, so that a descriptor held by the mount itself would be part of the
    // baseline and not look like a leak.
    int before = open_descriptors();
    EXPECT_TRUE(res_exists("here.bin"));
    EXPECT_TRUE(res_exists("ENTRY"));
    EXPECT_FALSE(res_exists("missing.bin"));
    EXPECT_EQ(open_descriptors(), before);
}

// The same seek and read cases on a loose file and on a packed entry that does not start at 0,
// checking after each step that the stream stands where the layer says.
TEST_F(ResScratch, SeeksAndReadsStayInsideTheResource) {
    const std::vector<uint8_t> content = bytes_of("0123456789ABCDEFGHIJKLMNOPQRS");   // 29 bytes
    write_file("loose.bin", content);
    write_file("p.dat", pack_build({{"before", bytes_of("padding")}, {"entry.bin", content}}, 9));
    ASSERT_GE(archive_mount("p.dat"), 0);
    for (const char* name : {"loose.bin", "entry.bin"}) {
        SCOPED_TRACE(name);
        ResFile* f = res_open(name);
        EXPECT_NE(f, nullptr);
        if (!f)
            continue;
        // pos is a position in the underlying file, not in the resource. For the packed entry it
        // therefore differs from res_tell, which starts at 0 for both.
        auto in_step = [&] { return std::ftell(f->stream) == f->pos; };
        EXPECT_EQ(res_size(f), 29);
        EXPECT_EQ(res_tell(f), 0);
        EXPECT_TRUE(in_step());

        struct Seek { int32_t offset; int origin; int result; int32_t tell; };
        // Each row starts where the one before it left off, and a refused seek must not move the
        // position. Standing exactly at 29, the end, is allowed; 30 and -1 are not. From 26 an
        // offset of INT32_MAX would overflow a 32-bit sum. An unknown origin such as 7 returns 0
        // but moves nothing.
        const Seek seeks[] = {
            {5, 0, 0, 5},  {0, 2, 0, 29}, {1, 2, -1, 29}, {-1, 0, -1, 29}, {-29, 2, 0, 0},
            {-1, 1, -1, 0}, {10, 1, 0, 10}, {19, 1, 0, 29}, {1, 1, -1, 29}, {-3, 2, 0, 26},
            {INT32_MAX, 1, -1, 26}, {INT32_MIN, 2, -1, 26}, {100, 7, 0, 26},
        };
        for (const Seek& s : seeks) {
            EXPECT_EQ(res_seek(f, s.offset, s.origin), s.result) << s.offset << " from " << s.origin;
            EXPECT_EQ(res_tell(f), s.tell) << s.offset << " from " << s.origin;
            EXPECT_TRUE(in_step());
        }

        EXPECT_EQ(res_seek(f, 0, 2), 0);
        uint8_t buffer[40];
        EXPECT_EQ(res_getc(f), -1);
        EXPECT_EQ(res_eof(f), -1);
        EXPECT_EQ(res_read(buffer, 1, 1, f), 0);

        // 9 bytes left: two whole items of 4, then none, and the last byte is still there.
        EXPECT_EQ(res_seek(f, -9, 2), 0);
        EXPECT_EQ(res_eof(f), 0);
        EXPECT_EQ(res_read(buffer, 4, 10, f), 2);
        EXPECT_EQ(std::memcmp(buffer, "KLMNOPQR", 8), 0);
        EXPECT_EQ(res_read(buffer, 4, 1, f), 0);
        EXPECT_EQ(res_tell(f), 28);
        EXPECT_EQ(res_getc(f), 'S');
        EXPECT_EQ(res_eof(f), -1);
        EXPECT_TRUE(in_step());

        EXPECT_EQ(res_seek(f, 0, 0), 0);
        // None of these three requests may read or move anything, which the '0' read afterwards
        // proves. In the last one 0x80000000 * 2 is 2^32, which would wrap to 0 in 32 bits.
        EXPECT_EQ(res_read(buffer, 0, 5, f), 0);
        EXPECT_EQ(res_read(buffer, 1, -5, f), 0);
        EXPECT_EQ(res_read(buffer, 0x80000000u, 2, f), 0) << "item size times count overflows";
        EXPECT_EQ(res_getc(f), '0');
        EXPECT_EQ(res_tell(f), 1);
        res_close(f);
    }
}

TEST_F(ResScratch, ZeroLengthResourceIsAtItsEndAtOnce) {
    write_file("empty.bin", {});
    // The second entry puts other content in the same packed file, so the end of the empty entry
    // has to come from its own size and not from the end of the file.
    write_file("p.dat", pack_build({{"packed-empty", {}}, {"next", bytes_of("zz")}}, 0));
    archive_mount("p.dat");
    for (const char* name : {"empty.bin", "packed-empty"}) {
        ResFile* f = res_open(name);
        EXPECT_NE(f, nullptr) << name;
        if (!f)
            continue;
        EXPECT_EQ(res_getc(f), -1) << name;
        EXPECT_EQ(res_eof(f), -1) << name;
        // The end and the start coincide at 0, so seeking to the end succeeds while one byte
        // before it is already outside.
        EXPECT_EQ(res_seek(f, 0, 2), 0) << name;
        EXPECT_EQ(res_seek(f, -1, 2), -1) << name;
        res_close(f);
    }
}

// A packed file shorter than its directory: only the bytes that are there count as read, the
// rest of the buffer is left alone, and the end shows at once so that no loop runs forever.
TEST_F(ResScratch, EntryCutShortCountsOnlyWhatTheStreamDelivered) {
    RawPack raw;
    raw.names = {"cut"};
    // The directory promises 100 bytes from offset 76, but only 10 are appended below, so the file
    // ends at 86.
    raw.sizes = {100};
    raw.offsets = {raw.tables_end()};
    raw.extra.assign(16, 0);
    std::vector<uint8_t> file = raw.bytes(false);
    for (uint8_t byte : bytes_of("0123456789"))
        file.push_back(byte);
    write_file("cut.dat", file);
    ASSERT_EQ(archive_mount("cut.dat"), 31);

    ResFile* f = res_open("cut");
    ASSERT_NE(f, nullptr);
    uint8_t buffer[100];
    // A marker that is not in the content shows which buffer bytes the read left untouched.
    std::memset(buffer, '#', sizeof buffer);
    // The stream delivers 10 of the 100 bytes asked for. 10 / 4 gives 2 whole items, yet the
    // position becomes 10 and not 8, because the two odd bytes have left the stream as well.
    EXPECT_EQ(res_read(buffer, 4, 25, f), 2) << "8 whole bytes delivered";
    EXPECT_EQ(buffer[10], '#');
    EXPECT_EQ(res_tell(f), 10);
    EXPECT_EQ(std::ftell(f->stream), f->pos);
    EXPECT_EQ(res_eof(f), -1);
    EXPECT_EQ(res_getc(f), -1);
    EXPECT_EQ(res_tell(f), 10);
    // A seek to where the file stands clears the end that the stream met, as any seek does.
    ASSERT_EQ(res_seek(f, 0, 1), 0);
    // By the directory 90 bytes are still to come, so after a seek the resource is not at its end
    // until a read fails again.
    EXPECT_EQ(res_eof(f), 0);
    EXPECT_EQ(res_getc(f), -1);
    EXPECT_EQ(res_eof(f), -1);
    ASSERT_EQ(res_seek(f, 9, 0), 0);
    EXPECT_EQ(res_eof(f), 0);
    EXPECT_EQ(res_getc(f), '9');
    // A step forward past what the stream holds lands where the directory says, end cleared.
    ASSERT_EQ(res_seek(f, 40, 1), 0);
    EXPECT_EQ(res_tell(f), 50);
    // The stream stands at 76 + 50 = 126 although the file ends at 86. Seeking there is legal; the
    // missing bytes are noticed at the next read.
    EXPECT_EQ(std::ftell(f->stream), f->pos);
    EXPECT_EQ(res_eof(f), 0);
    EXPECT_EQ(res_getc(f), -1);
    res_close(f);
}

TEST_F(ResScratch, UnterminatedNamesEndWithTheirRecordAndBadEntriesAreSkipped) {
    RawPack raw;
    raw.names = {std::string(40, 'L'), "negative-offset", "negative-size", "past-2GB", "fine"};
    // The fourth entry would run from 0x100 to 0x800000F0, past the largest signed 32-bit value.
    // Such entries do not stop the mount; they are passed over at lookup, and "fine" after them is
    // still found.
    raw.sizes = {1, 1, -1, 0x7ffffff0, 1};
    raw.offsets = {raw.tables_end(), -5, raw.tables_end(), 0x100, raw.tables_end()};
    raw.extra.assign(16 * 5, 0);
    std::vector<uint8_t> file = raw.bytes(false);
    file.push_back('!');
    write_file("odd.dat", file);
    ASSERT_EQ(archive_mount("odd.dat"), 31);
    EXPECT_EQ(read_resource(std::string(40, 'l').c_str()), "!");
    // The stored name has no terminator and the next record follows at once, so the comparison has
    // to stop at 40 characters. It must also refuse a name that is one shorter, and one whose
    // first 40 characters agree but which goes on.
    EXPECT_EQ(read_resource(std::string(39, 'L').c_str()), "<none>");
    EXPECT_EQ(read_resource(std::string(41, 'L').c_str()), "<none>");
    for (const char* name : {"negative-offset", "negative-size", "past-2GB"})
        EXPECT_EQ(read_resource(name), "<none>") << name;
    EXPECT_EQ(read_resource("fine"), "!");
}

TEST_F(ResScratch, LooseNamesMapUnderTheWorkingDirectoryIgnoringCase) {
    // "gfx" and "GFX" are two separate folders on a case-sensitive file system, with one file in
    // each.
    write_file("gfx/voxel.tga", bytes_of("lower"));
    write_file("GFX/PQUIT.TGA", bytes_of("upper"));
    write_file("Data/Sub/Mixed.Pcx", bytes_of("mixed"));
    struct Case { const char* name; const char* expected; };
    // Ignoring case has to work for folders as well as files, and finding one matching folder is
    // not enough. "GFX\\Voxel.TGA" has an exact folder match in GFX, but the file lies in gfx;
    // "gfx\\pquit.tga" is the reverse. The search must go on to the other folder when the first
    // lacks the file.
    const Case cases[] = {
        {"gfx\\voxel.tga", "lower"},
        {"GFX\\Voxel.TGA", "lower"},
        {"gfx/voxel.tga", "lower"},
        {"gfx\\pquit.tga", "upper"},
        {"data\\sub\\mixed.pcx", "mixed"},
        {".\\gfx\\voxel.tga", "lower"},
        {"gfx\\missing.tga", "<none>"},
        {"gfx", "<none>"},   // a directory is no resource
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_resource(c.name), c.expected) << c.name;
}

TEST_F(ResScratch, NamesThatLeaveTheWorkingDirectoryAreRefused) {
    std::filesystem::create_directory("inner");
    write_file("outside.bin", bytes_of("outside"));
    write_file("inner/gfx/voxel.tga", bytes_of("inside"));
    std::filesystem::current_path("inner");
    const std::string absolute = scratch + "/outside.bin";
    // Names are refused by their form, even where they would lead back inside:
    // "gfx\\..\\gfx\\voxel.tga" never leaves the folder in the end. Doubled or trailing
    // separators, drive prefixes and the empty name count too.
    const std::string refused[] = {
        absolute, "\\outside.bin", "..\\outside.bin", "../outside.bin", "gfx\\..\\..\\outside.bin",
        "gfx\\..\\gfx\\voxel.tga", "gfx\\\\voxel.tga", "gfx\\voxel.tga\\", "C:\\gfx\\voxel.tga",
        "c:gfx\\voxel.tga", "",
    };
    for (const std::string& name : refused)
        EXPECT_EQ(read_resource(name.c_str()), "<none>") << name;
    // The same file under its plain name opens, so the refusals above were due to the spelling and
    // not to a missing file.
    EXPECT_EQ(read_resource("gfx\\voxel.tga"), "inside");

    res_allow_host_paths(true);   // tools only: plain host paths are opened as given
    EXPECT_EQ(read_resource(absolute.c_str()), "outside");
    EXPECT_EQ(read_resource("../outside.bin"), "outside");
    // The switch adds host paths without replacing the usual mapping: this spelling does not exist
    // on disk and is still found by ignoring case.
    EXPECT_EQ(read_resource("GFX\\VOXEL.TGA"), "inside");
}

// ---- files that are not regular, and disks that fail ----

namespace {

// Puts something other than a regular file at path: what a damaged or tampered folder can hold.
struct OddFile {
    const char* kind;
    const char* reason;   // what the refusal says about it
    void (*make)(const std::string& path);
};

// Each kind does harm if it is simply opened and read: opening a FIFO for reading normally blocks
// until a writer comes, and /dev/zero never ends. The link has to be followed before judging,
// since the reason names the device behind it. The assertion works inside the lambda because it
// returns void.
const OddFile ODD_FILES[] = {
    {"directory", "it is a directory", [](const std::string& path) { std::filesystem::create_directories(path); }},
    {"FIFO without a writer", "it is a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
    {"link to an endless device", "it is a device",
     [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }},
};

// Runs open with the standard error stream captured; returns what it printed.
template <typename Open>
std::string captured_stderr(Open open) {
    ::testing::internal::CaptureStderr();
    open();
    return ::testing::internal::GetCapturedStderr();
}

}  // namespace

TEST_F(ResScratch, ALooseResourceThatIsNotARegularFileCountsAsMissingAndSaysWhy) {
    for (const OddFile& odd : ODD_FILES) {
        std::filesystem::remove_all("gfx");
        std::filesystem::create_directory("gfx");
        odd.make("gfx/voxel.tga");
        // The message repeats the name as the caller spelled it, not the path that was found on
        // disk.
        std::string said = captured_stderr([] { EXPECT_EQ(res_open("GFX\\Voxel.tga"), nullptr); });
        EXPECT_EQ(said, std::string("GFX\\Voxel.tga: refused: ") + odd.reason + ", not a regular file\n") << odd.kind;
        EXPECT_FALSE(res_exists("gfx\\voxel.tga")) << odd.kind;
    }
}

TEST_F(ResScratch, APackedFileThatIsNotARegularFileIsNotMounted) {
    for (const OddFile& odd : ODD_FILES) {
        // Clears what the previous round left. remove_all does not follow links, so the link goes
        // and the device it points to stays.
        std::filesystem::remove_all("pack.dat");
        odd.make("pack.dat");
        std::string said = captured_stderr([] { EXPECT_EQ(archive_mount("pack.dat"), -2); });
        EXPECT_EQ(said, std::string("pack.dat: refused: ") + odd.reason + ", not a regular file\n") << odd.kind;
        EXPECT_EQ(archive_slot(31)->count, 0) << odd.kind;
    }
}

TEST_F(ResScratch, AnEntryWhosePackedFileBecameAFifoCountsAsMissing) {
    RawPack pack;
    pack.names = {"gfx\\a.tga"};
    pack.sizes = {1};
    pack.offsets = {pack.tables_end()};
    pack.extra.assign(16, 0);
    std::vector<uint8_t> bytes = pack.bytes(false);
    bytes.push_back('!');
    write_file("pack.dat", bytes);
    ASSERT_EQ(archive_mount("pack.dat"), 31);
    // Mounting has already read the tables, so the entry is still found. Opening it goes back to
    // the packed file by its path, which is why the replacement is noticed and the message names
    // pack.dat and not the entry.
    std::filesystem::remove("pack.dat");
    ASSERT_EQ(mkfifo("pack.dat", 0600), 0);
    std::string said = captured_stderr([] { EXPECT_EQ(res_open("gfx\\a.tga"), nullptr); });
    EXPECT_EQ(said, "pack.dat: refused: it is a FIFO, not a regular file\n");
}

namespace {

// A stream over bytes whose reads fail with EIO from byte failAt on, like a disk with a bad
// sector there: what the resource layer gets from a failing medium.
struct FailingDisk {
    std::vector<uint8_t> bytes;
    size_t failAt;
    size_t at = 0;
};

// The stream keeps the bare pointer as its cookie, so the disk must outlive it. No close function
// is set, so closing the stream leaves the disk as it is.
FILE* failing_stream(FailingDisk* disk) {
    cookie_io_functions_t io = {};
    io.read = [](void* cookie, char* buffer, size_t size) -> ssize_t {
        FailingDisk* d = static_cast<FailingDisk*>(cookie);
        if (d->at >= d->failAt) {
            errno = EIO;
            return -1;
        }
        // Delivers what lies before the bad byte and fails on the following call: with failAt 40,
        // a request for 4096 bytes at 0 returns 40. failAt must not exceed the number of bytes;
        // then the check above also keeps both subtractions from wrapping below zero.
        size_t n = std::min({size, d->failAt - d->at, d->bytes.size() - d->at});
        std::memcpy(buffer, d->bytes.data() + d->at, n);
        d->at += n;
        return ssize_t(n);
    };
    io.seek = [](void* cookie, off64_t* offset, int whence) -> int {
        FailingDisk* d = static_cast<FailingDisk*>(cookie);
        // The three origins become one absolute position, which stdio expects to find stored back
        // in *offset.
        off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? off64_t(d->at) : off64_t(d->bytes.size());
        d->at = size_t(base + *offset);
        *offset = off64_t(d->at);
        return 0;
    };
    return fopencookie(disk, "rb", io);
}

// Opens name and puts the failing disk, standing where the real stream stood, under it.
ResFile* open_on_failing_disk(const char* name, FailingDisk* disk) {
    ResFile* file = res_open(name);
    if (!file)
        return nullptr;
    // The position has to be taken before the real stream is closed. For a packed entry it is the
    // entry's offset in the file, not 0.
    disk->at = size_t(std::ftell(file->stream));
    std::fclose(file->stream);
    file->stream = failing_stream(disk);
    return file;
}

}  // namespace

TEST_F(ResScratch, AReadErrorReadsAsAShortFileAndIsReportedOnceWithTheSystemsReason) {
    std::vector<uint8_t> loose(100, 'L');
    write_file("gfx/voxel.tga", loose);
    RawPack pack;
    pack.names = {"gfx\\packed.tga"};
    pack.sizes = {100};
    pack.offsets = {pack.tables_end()};
    pack.extra.assign(16, 0);
    std::vector<uint8_t> packed = pack.bytes(false);
    packed.insert(packed.end(), 100, 'P');
    write_file("pack.dat", packed);
    ASSERT_EQ(archive_mount("pack.dat"), 31);

    struct Layout { const char* name; const char* label; std::vector<uint8_t> disk; size_t failAt; };
    // Both layouts fail 40 bytes into the resource. For the packed one that is byte 76 + 40 = 116
    // of the file, and its label names the packed file as well, since that is where the fault
    // lies.
    const Layout layouts[] = {
        {"gfx\\voxel.tga", "gfx\\voxel.tga", loose, 40},
        {"gfx\\packed.tga", "gfx\\packed.tga (in pack.dat)", packed, size_t(pack.tables_end()) + 40},
    };
    for (const Layout& layout : layouts) {
        FailingDisk disk = {layout.disk, layout.failAt};
        ResFile* file = open_on_failing_disk(layout.name, &disk);
        EXPECT_NE(file, nullptr) << layout.name;
        if (!file)
            continue;
        uint8_t buffer[100];
        // Three calls run into the same fault but the expected text holds one line, so later
        // failures must stay silent. The first call still returns the 40 good bytes.
        std::string said = captured_stderr([&] {
            EXPECT_EQ(res_read(buffer, 1, 100, file), 40) << layout.name;
            EXPECT_EQ(res_read(buffer, 1, 10, file), 0) << layout.name;
            EXPECT_EQ(res_getc(file), -1) << layout.name;
        });
        EXPECT_EQ(said, std::string(layout.label) + ": read error: " + std::strerror(EIO) + "\n") << layout.name;
        // After an error the end shows as it does for a short file, so a loop that reads until the
        // end stops.
        EXPECT_EQ(res_eof(file), -1) << layout.name;
        EXPECT_EQ(res_tell(file), 40) << layout.name;
        res_close(file);
    }
}

TEST_F(ResScratch, AResourceCutShortIsNoReadError) {
    RawPack pack;
    pack.names = {"gfx\\long.tga"};
    pack.sizes = {100};   // the file holds only 10 of them
    pack.offsets = {pack.tables_end()};
    pack.extra.assign(16, 0);
    std::vector<uint8_t> packed = pack.bytes(false);
    packed.insert(packed.end(), 10, 'P');
    write_file("pack.dat", packed);
    ASSERT_EQ(archive_mount("pack.dat"), 31);
    ResFile* file = res_open("gfx\\long.tga");
    ASSERT_NE(file, nullptr);
    uint8_t buffer[100];
    std::string said = captured_stderr([&] { EXPECT_EQ(res_read(buffer, 1, 100, file), 10); });
    // The short count looks the same as after a failing disk, but reaching the end of the packed
    // file sets no error, so nothing may be printed.
    EXPECT_EQ(said, "");
    res_close(file);
}

// Lookups that ignore case, with the folders' listings held: the same answers as without, each
// folder read once, and a file added meanwhile seen again once the hold ends.
TEST_F(ResScratch, HeldListingsGiveTheSameAnswersAndAreForgottenOnRelease) {
    write_file("gfx/voxel.tga", bytes_of("lower"));
    write_file("GFX/PQUIT.TGA", bytes_of("upper"));
    write_file("gfx/Mixed.Pcx", bytes_of("mixed"));
    const char* names[] = {"gfx\\voxel.tga", "GFX\\VOXEL.TGA", "gfx\\pquit.tga", "Gfx\\mixed.PCX", "gfx\\missing.pcx"};
    // Answers taken without a hold serve as the reference. They include a file reachable only
    // through the other folder and a missing one.
    std::vector<std::string> unheld;
    for (const char* name : names)
        unheld.push_back(read_resource(name));
    // Held twice, because holds are counted: the first release leaves the listings in place and
    // the second one drops them.
    res_listings_hold();
    res_listings_hold();
    for (size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(read_resource(names[i]), unheld[i]) << names[i];
    res_listings_release();
    // Stored in capitals and asked for in small letters, so the lookup depends on a folder listing
    // and shows whether that listing is old or new.
    write_file("gfx/LATE.PCX", bytes_of("late"));
    EXPECT_EQ(read_resource("gfx\\late.pcx"), "<none>");   // the listing read before it is kept
    res_listings_release();
    EXPECT_EQ(read_resource("gfx\\late.pcx"), "late");
}
