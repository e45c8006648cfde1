// The archive directory and resource access, against archives made by Info-ZIP zip and
// Python's zipfile, and archives built here to hold exactly the case under test.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "fixtures.h"
#include "resource/inflate.h"
#include "resource/resource.h"

namespace {

class ResourceTest : public ResourceLayerTest {
protected:
    // Writes an archive into the temporary folder and mounts it.
    std::string mount(const std::string& name, const Bytes& archive) {
        std::string path = dir.path(name);
        writefile(path, archive);
        // Zero is the result for an accepted archive. Tests that expect -1, for a directory or a
        // damaged file, call mountarchive themselves.
        EXPECT_EQ(mountarchive(path.c_str()), 0);
        return path;
    }
    // A name that cannot be opened also gives an empty string, so this helper cannot tell a
    // missing member from an empty one; tests for absence use openresource.
    std::string text(const char* name) {
        Bytes b = readwhole(name, 1 << 20);
        return std::string(b.begin(), b.end());
    }
};

const char* const PYTHON = "/usr/bin/python3";

// The members every produced archive holds; one in a sub-folder, one empty.
struct Original {
    const char* name;
    Bytes data;
};
// The two large members are longer than deflate's 32768-byte window, so reading them back makes
// the window wrap. Only the first exceeds the 150000-byte limit for one-byte reads below.
std::vector<Original> originals() {
    return {{"alpha.txt", sampledata(300000, 1)},
            {"sub/folder/beta.bin", sampledata(120000, 2)},
            {"empty.txt", {}},
            {"tiny.txt", {'h', 'i', '\n'}}};
}

TEST_F(ResourceTest, ProducedArchivesReadBackInAnyPieces) {
    std::string src = dir.path("src");
    for (const Original& o : originals()) {
        std::filesystem::create_directories(std::filesystem::path(src + "/" + o.name).parent_path());
        writefile(src + "/" + o.name, o.data);
    }
    // The names are relative and each command runs inside src, so the archives store them without
    // the temporary folder's path. The "../" in the commands puts the archives beside src, out of
    // the folder being packed.
    const std::string names = "alpha.txt sub/folder/beta.bin empty.txt tiny.txt";
    const std::string python = std::string(PYTHON) +
                               " -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], 'w', int(sys.argv[2]));"
                               " [z.write(n) for n in sys.argv[3:]]; z.close()\" ";
    struct Producer {
        const char* label;
        std::string command;
    } producers[] = {
        {"zip stored", "zip -q -0 ../stored.zip " + names},
        {"zip -9", "zip -q -9 ../best.zip " + names},
        {"zip -9 with comment", "echo 'an archive comment' | zip -q -9 -z ../comment.zip " + names},
        {"zipfile deflated", python + "../python8.zip 8 " + names},
        {"zipfile stored", python + "../python0.zip 0 " + names},
    };
    // Runs parallel to producers: entry i is the file that command i writes, so both lists must
    // keep the same order.
    const char* archives[] = {"stored.zip", "best.zip", "comment.zip", "python8.zip", "python0.zip"};
    for (size_t i = 0; i < std::size(producers); ++i) {
        SCOPED_TRACE(producers[i].label);
        ASSERT_TRUE(run("cd " + src + " && " + producers[i].command));
        // Every archive holds the same names. Without this, a member missing from the new archive
        // could be answered by the one mounted before it.
        unmountall();
        ASSERT_EQ(mountarchive(dir.path(archives[i]).c_str()), 0);
        for (const Original& o : originals()) {
            SCOPED_TRACE(o.name);
            std::string member = std::string("|") + o.name;
            // The sizes run from single bytes to 1 << 20, which is larger than any member and so
            // takes the whole content in one call.
            for (int piece : {1, 1000, 100000, 1 << 20}) {
                if (piece == 1 && o.data.size() > 150000) continue;  // one-byte reads: the smaller member
                bool failed;
                EXPECT_EQ(readwhole(member.c_str(), piece, &failed), o.data) << "pieces of " << piece;
                EXPECT_FALSE(failed);
            }
        }
    }
    // The comment pushes the end record away from the end, so the local-header walk ran.
    Bytes commented = readfile(dir.path("comment.zip"));
    // Guards the iterator arithmetic below, which needs at least 22 bytes, the length of an end
    // record without a comment. Such a record would put its signature exactly 22 bytes before the
    // end of the file.
    ASSERT_GT(commented.size(), 22u);
    EXPECT_NE(Bytes(commented.end() - 22, commented.end() - 18), (Bytes{0x50, 0x4B, 0x05, 0x06}));
}

// Reads count bytes at the position and compares them with the original.
void expectread(const Bytes& original, int count) {
    // A relative seek by zero moves nothing and returns the current position, so callers need not
    // track where the last read stopped.
    int position = seekresource(0, 1);
    Bytes buffer(count);
    // A read across the end returns just what is left: 100 bytes asked at position 399995 of
    // 400000 give 5, and a read at the end gives 0.
    int expected = std::min<int>(count, static_cast<int>(original.size()) - position);
    ASSERT_EQ(readresource(buffer.data(), count), expected);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + expected, original.begin() + position))
        << "at " << position;
}

TEST_F(ResourceTest, DeflatedSeeksAreServedFromTheWindowOrRestart) {
    Bytes data = sampledata(400000, 3);
    mount("seek.zip", ziparchive({deflatedmember("seek.bin", data)}));
    ASSERT_TRUE(openresource("seek.bin"));
    ASSERT_EQ(resourcelength(), 400000);
    expectread(data, 50000);
    // These two counters belong to the layer's own state. Sampling them lets the test tell a read
    // served from decoded bytes, which leaves both unchanged, from one that had to decode again.
    int32_t consumed = resourcefile.compressedread;
    int64_t produced = inflatestate.produced;
    // Decoding stops at the first hand-on at or past the request's end.
    EXPECT_GE(produced, 65536);
    // The longest deflate match is 258 bytes, so the match that reaches the mark can carry the
    // output past it by less than that.
    EXPECT_LT(produced, 65536 + 258);
    // From position 50000 this lands on 40000. With at most 65793 bytes produced, the 32768-byte
    // window starts no later than 33025, so the whole read lies inside it.
    EXPECT_EQ(seekresource(-10000, 1), 40000);
    expectread(data, 10000);
    EXPECT_EQ(resourcefile.compressedread, consumed) << "served from the window";
    EXPECT_EQ(inflatestate.produced, produced) << "nothing decoded";
    // The oldest byte the window holds is still served; the one before it restarts.
    seekresource(static_cast<int>(produced) - 32768, 0);
    expectread(data, 1);
    EXPECT_EQ(inflatestate.produced, produced) << "the window's oldest byte";
    seekresource(static_cast<int>(produced) - 32769, 0);
    expectread(data, 1);
    // Going back further than the window means decoding from the member's first byte again, and
    // just far enough for this read. The restart therefore shows as a smaller produced count.
    EXPECT_LT(inflatestate.produced, produced) << "one byte before the window";
    // Moves on by 50000 bytes, to beyond 82000, so that the member's start has left the window and
    // the seek to 0 has to restart.
    expectread(data, 50000);
    EXPECT_EQ(seekresource(0, 0), 0);
    expectread(data, 1000);  // restarts the member
    EXPECT_GE(inflatestate.produced, 16384);
    EXPECT_LT(inflatestate.produced, 16384 + 258);
    EXPECT_EQ(seekresource(250000, 1), 251000);
    expectread(data, 100);  // forward seek: decodes and discards
    // Five bytes before the end of 400000. The read below asks for 100, gets 5 and leaves the
    // resource at its end.
    EXPECT_EQ(seekresource(-5, 2), 399995);
    expectread(data, 100);
    EXPECT_EQ(resourceateof(), 1);
    closeresource();
}

TEST_F(ResourceTest, RandomSeeksAndReadsMatchTheOriginal) {
    Bytes data = sampledata(200000, 4);
    ZipMember stored{"stored.bin", data, static_cast<uint32_t>(data.size()), 0};
    // The same bytes are stored once deflated and once plain, so both read paths are held to one
    // expected result.
    mount("random.zip", ziparchive({deflatedmember("deflated.bin", data, 9), stored}));
    for (const char* name : {"deflated.bin", "stored.bin"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(openresource(name));
        // Seeded anew for each member, so both go through the same sequence of seeks and reads.
        std::mt19937 random(7);
        for (int i = 0; i < 300; ++i) {
            switch (random() % 4) {
            case 0: seekresource(static_cast<int>(random() % 200000), 0); break;
            // Steps back by up to 39999 bytes fall on both sides of the 32768-byte window, so some
            // can be served from it and others need a restart. Steps before the start are clamped
            // to 0.
            case 1: seekresource(-static_cast<int>(random() % 40000), 1); break;
            case 2: seekresource(static_cast<int>(random() % 3000), 1); break;
            default: break;
            }
            expectread(data, 1 + static_cast<int>(random() % 30000));
        }
        closeresource();
    }
}

TEST_F(ResourceTest, SeekClampsAndReportsTheEnd) {
    Bytes data = sampledata(1000, 5);
    mount("clamp.zip", ziparchive({{"clamp.bin", data, 1000, 0}}));
    // Mounting opens nothing, so these calls run without an open resource: seek and the end test
    // answer -1, while length and read answer 0.
    EXPECT_EQ(seekresource(0, 0), -1);
    EXPECT_EQ(resourceateof(), -1);
    EXPECT_EQ(resourcelength(), 0);
    uint8_t byte;
    EXPECT_EQ(readresource(&byte, 1), 0);
    ASSERT_TRUE(openresource("clamp.bin"));
    EXPECT_EQ(seekresource(4, 0), 4);
    // 4 - 10 would be -6, which clamps to 0. The next two clamp the same way from the end: 1000 +
    // 5 to 1000, and 1000 - 2000 to 0.
    EXPECT_EQ(seekresource(-10, 1), 0);
    EXPECT_EQ(seekresource(5, 2), 1000);
    EXPECT_EQ(seekresource(-2000, 2), 0);
    EXPECT_EQ(resourceateof(), 0);
    // A read of zero bytes returns 0 in the middle of the data too, so a result of 0 marks the end
    // only when bytes were asked for.
    EXPECT_EQ(readresource(&byte, 0), 0);
    expectread(data, 1000);
    EXPECT_EQ(resourceateof(), 1);
    EXPECT_EQ(readresource(&byte, 1), 0);
    EXPECT_EQ(seekresource(-1, 1), 999);
    expectread(data, 10);
    ASSERT_TRUE(openresource("clamp.bin"));
    ASSERT_TRUE(openresource("clamp.bin")) << "opening again closes the first";
    EXPECT_EQ(seekresource(0, 1), 0);
    closeresource();
    closeresource();  // closing twice is harmless
    EXPECT_EQ(seekresource(0, 0), -1);
}

TEST_F(ResourceTest, FlatArchiveNamesUpToTwelveCharacters) {
    Bytes a = sampledata(5000, 6), b = sampledata(300, 7), c = {'x'};
    mount("flat.qa", flatarchive({{"abcdefghijkl", a}, {"short.txt", b}, {"c", c}}));
    EXPECT_EQ(readwhole("abcdefghijkl", 777), a);
    EXPECT_EQ(readwhole("ABCDEFGHIJKL", 100000), a);
    EXPECT_EQ(readwhole("short.txt", 7), b);
    EXPECT_EQ(readwhole("|c", 1), c);
    // The 12-character name fills its record and has no terminator, so the comparison has to
    // respect the length: one character fewer or one more must both miss.
    EXPECT_FALSE(openresource("abcdefghijk"));
    EXPECT_FALSE(openresource("abcdefghijklm"));
}

TEST_F(ResourceTest, LaterArchivesShadowEarlierOnes) {
    mount("first.zip", ziparchive({{"same.txt", {'1'}, 1, 0}, {"only1.txt", {'a'}, 1, 0}}));
    // The flat archive spells the name in capitals, so shadowing has to work across archive
    // formats and across letter case at once.
    mount("second.qa", flatarchive({{"SAME.TXT", {'2'}}}));
    EXPECT_EQ(text("same.txt"), "2");
    mount("third.zip", ziparchive({deflatedmember("Same.Txt", {'3'})}));
    EXPECT_EQ(text("same.txt"), "3");
    EXPECT_EQ(text("only1.txt"), "a");
    std::vector<std::string> listed;
    listresources([](const char* name, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(name); },
                  &listed);
    // The listing follows mount order and keeps each stored spelling. Shadowed members stay in it,
    // so one name can appear several times although opening it reaches just the newest.
    EXPECT_EQ(listed, (std::vector<std::string>{"same.txt", "only1.txt", "SAME.TXT", "Same.Txt"}));
}

TEST_F(ResourceTest, NamesFoldCaseAndSlashes) {
    EXPECT_EQ(namehash(""), 0);
    EXPECT_EQ(namehash("a"), 'A');
    // Letters are folded to capitals before hashing, so 'a' counts as 65 and 'b' as 66: 66 - 195
    // is -129, and the low eight bits of that are 127.
    EXPECT_EQ(namehash("ab"), (66 - 3 * 65) & 255);
    EXPECT_EQ(namehash("data/pic.png"), namehash("DATA\\PIC.PNG"));
    EXPECT_NE(namehash("\xe9"), namehash("\xc9"));  // only ASCII letters fold
    mount("fold.zip", ziparchive({{"data\\pic.png", {'p'}, 1, 0}, {"\xe9t\xe9", {'e'}, 1, 0}}));
    EXPECT_EQ(text("DATA/Pic.PNG"), "p");
    EXPECT_EQ(text("data\\pic.png"), "p");
    EXPECT_EQ(text("\xe9T\xe9"), "e");
    // 0xC9 and 0xE9 differ by the same 0x20 as ASCII capitals and small letters, so a fold that
    // merely flipped that bit would wrongly match here.
    EXPECT_FALSE(openresource("\xc9t\xc9"));
    EXPECT_FALSE(openresource("data/pic.pn"));
    EXPECT_FALSE(openresource("data/pic.pngx"));
}

TEST_F(ResourceTest, PipeNamesSkipTheDisk) {
    std::string disk = dir.path("disk.txt");
    writefile(disk, {'d'});
    EXPECT_EQ(text(disk.c_str()), "d");
    std::string pipe = "|" + disk;
    EXPECT_FALSE(openresource(pipe.c_str()));
    // The first member is named after the disk file's full path, so one name exists in both places
    // and the contents, 'd' or 'm', tell which was opened.
    mount("pipe.zip", ziparchive({{disk, {'m'}, 1, 0}, {"|bar", {'b'}, 1, 0}}));
    EXPECT_EQ(text(disk.c_str()), "d") << "the disk comes first";
    EXPECT_EQ(text(pipe.c_str()), "m");
    // One '|' is taken off as the prefix and the second belongs to the member's own name.
    EXPECT_EQ(text("||bar"), "b");
}

TEST_F(ResourceTest, SearchDirectoriesNewestFirst) {
    std::string older = dir.path("older"), newer = dir.path("newer");
    std::filesystem::create_directories(older);
    std::filesystem::create_directories(newer + "/deep");
    writefile(older + "/x.png", {'o'});
    writefile(older + "/onlyold.txt", {'O'});
    writefile(newer + "/x.png", {'n'});
    writefile(newer + "/deep/y.txt", {'y'});
    writefile(newer + "/|pipe.txt", {'|'});
    EXPECT_FALSE(openresource("x.png"));
    // For a directory -1 does not mean that nothing happened: the path is kept as a search
    // directory, as the next line shows.
    EXPECT_EQ(mountarchive(older.c_str()), -1);
    EXPECT_EQ(text("x.png"), "o");
    EXPECT_EQ(mountarchive((newer + "/").c_str()), -1);
    EXPECT_EQ(text("x.png"), "n");
    // The newer directory lacks this file, so the search goes on to the older one.
    EXPECT_EQ(text("onlyold.txt"), "O");
    EXPECT_EQ(text("deep/y.txt"), "y");
    EXPECT_EQ(text("|pipe.txt"), "|") << "searched with its '|'";
    mount("member.zip", ziparchive({{"x.png", {'m'}, 1, 0}}));
    EXPECT_EQ(text("x.png"), "m") << "members come before search directories";
    std::string longdir(300, 'd');
    EXPECT_EQ(mountarchive(longdir.c_str()), -1);
    EXPECT_EQ(text("onlyold.txt"), "O") << "a directory too long to join is skipped";
}

TEST_F(ResourceTest, EntryCountsOfTheEndRecordAndTheWalk) {
    // The walk counts every local header, a skipped long name too, so that the central
    // directory is read to its last entry.
    const std::vector<ZipMember> members = {
        {"first", {'f'}, 1, 0}, {std::string(300, 'n'), {'n'}, 1, 0}, {"last", {'l'}, 1, 0}};
    mount("walked.zip", ziparchive(members, "a comment moves the end record"));
    EXPECT_EQ(text("first"), "f");
    EXPECT_EQ(text("last"), "l");

    // An end record whose entry count reads as negative adds nothing, and the archive
    // still counts as mounted.
    unmountall();
    Bytes archive = ziparchive(members);
    // The end record fills the last 22 bytes, and offset 11 in it is the high byte of the 16-bit
    // total entry count. The count 3 becomes 0x8003, which is -32765 as a signed number.
    archive[archive.size() - 22 + 11] = 0x80;
    mount("negative.zip", archive);
    EXPECT_FALSE(openresource("first"));
}

TEST_F(ResourceTest, DamagedArchivesKeepWhatTheyCould) {
    Bytes good = sampledata(3000, 8);
    // A member name longer than the mount's buffer is skipped; its neighbours are not.
    mount("longname.zip", ziparchive({{"before", {'b'}, 1, 0}, {std::string(300, 'n'), good, 3000, 0}, {"after", {'a'}, 1, 0}}));
    EXPECT_EQ(text("before"), "b");
    EXPECT_EQ(text("after"), "a");
    // Would succeed if the 300-character name had been stored cut to 245 characters instead of
    // being skipped.
    EXPECT_FALSE(openresource(std::string(245, 'n').c_str()));
    EXPECT_STREQ(resourceerror(), "no such resource");

    // Cut inside the central directory: the end record is gone, the walk finds the
    // directory and the headers before the cut are kept.
    Bytes whole = ziparchive({{"cd1", {'1'}, 1, 0}, {"cd2", {'2'}, 1, 0}, {"cd3", {'3'}, 1, 0}});
    // Removes the 22-byte end record and then 20 bytes of the last central header. That header is
    // 46 bytes plus the 3-byte name, so cd3 keeps 29 of its 49 bytes, while cd1 and cd2 stay
    // complete.
    Bytes cut(whole.begin(), whole.end() - 22 - 20);
    std::string path = dir.path("cutdirectory.zip");
    writefile(path, cut);
    EXPECT_EQ(mountarchive(path.c_str()), 0);
    EXPECT_EQ(text("cd1"), "1");
    EXPECT_EQ(text("cd2"), "2");
    EXPECT_FALSE(openresource("cd3"));
    EXPECT_STREQ(resourceerror(), "no such resource");

    // Cut inside a member's data: no central directory at all; the members whose local
    // headers were passed stay reachable, and the cut one reads as damaged.
    Bytes big = sampledata(50000, 9);
    whole = ziparchive({{"lh1", good, 3000, 0}, deflatedmember("lh2", big), {"lh3", {'3'}, 1, 0}});
    // Keeps all of lh1 (a 30-byte header, a 3-byte name and 3000 bytes of data), then the header
    // and name of lh2 and the first 1000 bytes of its compressed data: 4066 bytes in all.
    cut.assign(whole.begin(), whole.begin() + 3000 + 30 + 3 + 30 + 3 + 1000);
    path = dir.path("cutdata.zip");
    writefile(path, cut);
    EXPECT_EQ(mountarchive(path.c_str()), -1);
    EXPECT_STREQ(resourceerror(), "ZIP has no central directory (members before the damage are kept)");
    EXPECT_EQ(readwhole("lh1", 100), good);
    bool failed;
    readwhole("lh2", 4096, &failed);
    EXPECT_TRUE(failed);
    EXPECT_STREQ(resourceerror(), "deflate data end before the final block");
    EXPECT_FALSE(openresource("lh3"));

    // A stored member whose data run past the end of the file.
    whole = ziparchive({{"short", good, 3000, 0}});
    // Header, the five letters of "short" and 100 of the 3000 data bytes. The member can still be
    // opened, and the shortage shows up when reading.
    cut.assign(whole.begin(), whole.begin() + 30 + 5 + 100);
    path = dir.path("shortstored.zip");
    writefile(path, cut);
    mountarchive(path.c_str());
    readwhole("short", 1000, &failed);
    EXPECT_TRUE(failed);
    EXPECT_STREQ(resourceerror(), "data end before the resource's length");

    // A member with a bad local header, an unknown method, an encrypted one.
    whole = ziparchive({{"method9", good, 3000, 9}, {"fine", good, 3000, 0}});
    mount("method.zip", whole);
    EXPECT_FALSE(openresource("method9"));
    EXPECT_STREQ(resourceerror(), "member uses a method other than stored or deflated");
    whole[6] = 1;  // general-purpose flag: encrypted
    // Offsets 6 and 8 of the first local header hold the flags and the method. Changing method 9
    // to stored there leaves encryption as that header's one objection. The copies in the central
    // directory are not touched.
    whole[8] = 0;
    mount("encrypted.zip", whole);
    EXPECT_FALSE(openresource("method9"));
    EXPECT_STREQ(resourceerror(), "member is encrypted");
    whole = ziparchive({{"first", {'f'}, 1, 0}, {"badlocal", {'b'}, 1, 0}});
    // The first member takes 30 header bytes, 5 name bytes and 1 data byte, so offset 36 is the
    // 'P' that begins the second header's signature.
    whole[30 + 5 + 1] = 'X';  // the second member's local header
    mount("badlocal.zip", whole);
    EXPECT_FALSE(openresource("badlocal"));
    EXPECT_STREQ(resourceerror(), "member's local header is missing or damaged");
    EXPECT_EQ(readwhole("fine", 3000), good) << "the layer stays usable";
    EXPECT_STREQ(resourceerror(), "") << "a call that does not refuse leaves no reason";

    // Not an archive at all: opened, nothing added.
    EXPECT_EQ(mount("plain.txt", {'j', 'u', 'n', 'k', '!'}), dir.path("plain.txt"));
    EXPECT_EQ(mountarchive(dir.path("absent.zip").c_str()), -1);
    EXPECT_STREQ(resourceerror(), "not a file: kept as a search directory");
}

TEST_F(ResourceTest, StreamedZipMembersFindTheirSizes) {
    Bytes data = sampledata(70000, 10);
    writefile(dir.path("in.bin"), data);
    // To a file, zip keeps Zip64 sizes in the local header; to a pipe, it adds a data
    // descriptor after the data.
    for (const char* output : {" > ", " | cat > "}) {
        SCOPED_TRACE(output);
        std::string path = dir.path("streamed.zip");
        // The first "-" sends the archive to standard output and the second takes the data from
        // standard input, which also makes "-" the member's name.
        ASSERT_TRUE(run("zip -q -9 - - < " + dir.path("in.bin") + output + path));
        unmountall();
        ASSERT_EQ(mountarchive(path.c_str()), 0);
        EXPECT_EQ(readwhole("-", 5000), data);
    }
}

// Every member that Python's zipfile can extract from the libzip regression archives is
// read back equal; the rest only need to fail cleanly.
TEST_F(ResourceTest, LibzipRegressionArchives) {
    std::string corpus = testdata("libzip-regress");
    std::string out = dir.path("extracted");
    std::string script = std::string(PYTHON) + " " + SKORREL_FIXTURES + "/extract.py " + corpus + " " + out + " > " +
                         dir.path("manifest.txt");
    // The script's output is the manifest: one line per member with the archive, the member name
    // and the extracted file, separated by tabs, with "-" as the file when there is none.
    ASSERT_TRUE(run(script));
    std::ifstream manifest(dir.path("manifest.txt"));
    std::string archive, member, extracted;
    int compared = 0;
    Bytes good = sampledata(20000, 11);
    mount("good.zip", ziparchive({deflatedmember("good.bin", good)}));
    std::string mounted;
    while (std::getline(manifest, archive, '\t') && std::getline(manifest, member, '\t') &&
           std::getline(manifest, extracted)) {
        if (archive != mounted) {
            unmountall();
            // The result is ignored because a damaged archive may be refused and still keep some
            // members; the comparisons below decide.
            mountarchive(archive.c_str());
            mounted = archive;
        }
        SCOPED_TRACE(archive + " " + member);
        if (extracted == "-") {  // damaged in Python's eyes: anything but a crash goes
            readwhole(("|" + member).c_str(), 3000);
            continue;
        }
        EXPECT_EQ(readwhole(("|" + member).c_str(), 3000), readfile(extracted));
        ++compared;
    }
    // Without a lower bound the test would pass on an empty manifest or one full of "-" entries,
    // having compared nothing.
    EXPECT_GT(compared, 50);
    unmountall();
    // After all the damaged input, an intact deflated member must still decode, so no state left
    // by a failed read may spoil a later one.
    mount("good.zip", ziparchive({deflatedmember("good.bin", good)}));
    EXPECT_EQ(readwhole("good.bin", 999), good);
}

TEST_F(ResourceTest, ToolListsAndCatsMembers) {
    std::string tool = std::string(SKORREL_BUILD_DIR) + "/skorrel-tool";
    Bytes data = sampledata(90000, 12);
    std::string archive = dir.path("tool.zip");
    writefile(archive, ziparchive({deflatedmember("a/b.bin", data), {"tiny", {'t'}, 1, 0}}));
    ASSERT_TRUE(run(tool + " list " + archive + " > " + dir.path("list.txt")));
    Bytes listing = readfile(dir.path("list.txt"));
    EXPECT_EQ(std::string(listing.begin(), listing.end()), "a/b.bin\t90000\ntiny\t1\n");
    for (const char* chunk : {"", " --chunk 1", " --chunk 7000"}) {
        // The four backslashes in the source reach the shell as two, and the shell passes one to
        // the tool. The name A\B.BIN then has to match a/b.bin through folding of case and
        // slashes.
        ASSERT_TRUE(run(tool + " cat " + archive + " A\\\\B.BIN" + chunk + " > " + dir.path("cat.bin")));
        EXPECT_EQ(readfile(dir.path("cat.bin")), data) << chunk;
    }
    // A member the layer cannot read says why, in cat and in list.
    Bytes locked = ziparchive({{"secret", {'s'}, 1, 0}});
    locked[6] = 1;  // general-purpose flag: encrypted
    std::string lockedpath = dir.path("locked.zip");
    writefile(lockedpath, locked);
    // run is false for a nonzero exit, so the tool must report the failure in its status as well
    // as on standard error.
    EXPECT_FALSE(run(tool + " cat " + lockedpath + " secret 2> " + dir.path("err.txt")));
    Bytes said = readfile(dir.path("err.txt"));
    EXPECT_EQ(std::string(said.begin(), said.end()),
              "skorrel-tool cat: cannot open secret in " + lockedpath + ": member is encrypted\n");
    EXPECT_FALSE(run(tool + " list " + lockedpath + " 2> " + dir.path("err.txt")));
    said = readfile(dir.path("err.txt"));
    EXPECT_NE(std::string(said.begin(), said.end()).find("cannot open secret: member is encrypted"), std::string::npos);
    EXPECT_FALSE(run(tool + " cat " + archive + " missing 2> " + dir.path("err.txt")));
    said = readfile(dir.path("err.txt"));
    EXPECT_NE(std::string(said.begin(), said.end()).find(": no such resource"), std::string::npos);
    // The member exists and can be read, as the listing showed, so the chunk size of 0 is what the
    // tool has to refuse.
    EXPECT_FALSE(run(tool + " cat " + archive + " tiny --chunk 0 2> /dev/null"));
    EXPECT_FALSE(run(tool + " list " + dir.path("absent.zip") + " 2> /dev/null"));
    EXPECT_FALSE(run(tool + " list 2> /dev/null"));
}

}  // namespace
