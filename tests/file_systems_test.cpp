// pach on real file systems that root can mount, each a kind that answers
// the room check its own way: ext4, xfs, btrfs (copy-on-write) and tmpfs on
// loop devices and in memory, a block device, an overlay whose upper layer
// is small, and a FUSE file system of the tests' own that lets no file grow
// past a limit, also showing a folder under a second name. Without root they
// say that they are skipped, and why.

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "patch/patch_tool.hpp"
#include "support/platform.hpp"
#include "tests/fault_injection.hpp"
#include "tests/fuse_medium.hpp"
#include "tests/tool_fixtures.hpp"

namespace {

using Kind = MountedMedium::Kind;

struct Volume {
    Kind kind;
    std::int64_t size;
};

// Each kind at a size it takes.
const Volume volumes[] = {
    {Kind::ext4, 32 << 20},
    {Kind::xfs, 320 << 20},
    {Kind::btrfs, 64 << 20},
    {Kind::tmpfs, 32 << 20},
};

std::int64_t blocks_of(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<std::int64_t>(status.st_blocks) : -1;
}

// The file written and on the disk, dated long ago.
void place_file(const std::string& path, const Bytes& bytes)
{
    write_file(path, bytes);
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ::fsync(descriptor);
    ::close(descriptor);
    make_old(path);
}

// A patch twice the volume's size, refused before its first byte: the file
// untouched, to its time and its blocks, the volume's free space as before
// (the blocks that the check set aside past the end let go), no journal.
// Likewise after a keyboard break during the check of a patch that fits.
TEST_F(PatchTool, RefusalLeavesNothingSetAside)
{
    for (const Volume& volume : volumes) {
        SCOPED_TRACE(kind_name(volume.kind));
        MountedMedium medium(folder.file(std::string("volume-") + kind_name(volume.kind)), volume.kind, volume.size);
        if (!medium.mounted) GTEST_SKIP() << "a volume of each kind needs root and loop devices: " << medium.reason;
        const std::string game = medium.path + "/game.bin";
        const Bytes original = random_bytes(1 << 20, 60);
        place_file(game, original);
        const std::int64_t blocks_before = blocks_of(game);
        const std::int64_t free_before = free_bytes(medium.path);
        ASSERT_TRUE(write_sparse_file(inserted, 2 * volume.size, 0, ""));
        expect_run(pach({"inserted.bin", game, "1"}), pach_banner + "Runtime error 101 at 0004:0013.\r\n", "", 101);
        expect_untouched(game, original);
        EXPECT_EQ(blocks_of(game), blocks_before);
        EXPECT_EQ(free_bytes(medium.path), free_before);
        EXPECT_FALSE(std::filesystem::exists(medium.path + "/.game.bin.pach-journal"));

        // Set aside, then let go at a break that came while it was checked.
        write_file(inserted, random_bytes(4 << 20, 61));
        RunResult broken = run_routine(run_pach, {inserted, game, "2"}, [] {
            platform.reserve = [](PlatformHandle handle, const char* name, std::int64_t offset, std::int64_t length,
                                  std::int64_t extra) {
                ::raise(SIGINT);
                return host_platform.reserve(handle, name, offset, length, extra);
            };
        });
        EXPECT_EQ(broken.status, 255);
        expect_untouched(game, original);
        EXPECT_EQ(blocks_of(game), blocks_before);
        EXPECT_EQ(free_bytes(medium.path), free_before);
    }
}

// On a full volume even a patch within the file's own blocks is refused
// before its first byte, as its journal finds no room; the file untouched,
// to its time, and no journal left.
TEST_F(PatchTool, FullVolumeOfEachKindRefusesCleanly)
{
    for (const Volume& volume : volumes) {
        SCOPED_TRACE(kind_name(volume.kind));
        MountedMedium medium(folder.file(std::string("volume-") + kind_name(volume.kind)), volume.kind, volume.size);
        if (!medium.mounted) GTEST_SKIP() << "a volume of each kind needs root and loop devices: " << medium.reason;
        const std::string game = medium.path + "/game.bin";
        const Bytes original = random_bytes(1 << 20, 62);
        place_file(game, original);
        fill_volume(medium.path, "filler", 0);
        make_old(game);
        write_file(inserted, random_bytes(200000, 63));
        expect_run(pach({"inserted.bin", game, "100"}), pach_banner + "Runtime error 101 at 0004:0013.\r\n", "", 101);
        expect_untouched(game, original);
        EXPECT_FALSE(std::filesystem::exists(medium.path + "/.game.bin.pach-journal"));
    }
}

// btrfs writes an overwritten block anew: an overwrite inside the file, with
// no growth and no hole, takes room, and its journal as much again. With
// less than that free it is refused before the first byte, the file
// untouched to its time; with enough, it goes through.
TEST_F(PatchTool, CopyOnWriteVolumeCountsTheWholeStretch)
{
    MountedMedium medium(folder.file("btrfs"), Kind::btrfs, 96 << 20);
    if (!medium.mounted) GTEST_SKIP() << "a btrfs volume needs root and a loop device: " << medium.reason;
    const std::string game = medium.path + "/game.bin";
    const Bytes original = random_bytes(20 << 20, 64);
    place_file(game, original);
    const Bytes overwrite = random_bytes(10 << 20, 65);
    write_file(inserted, overwrite);
    fill_volume(medium.path, "filler", 4 << 20);
    make_old(game);
    expect_run(pach({"inserted.bin", game, "5000001"}), pach_banner + "Runtime error 101 at 0004:0013.\r\n", "", 101);
    expect_untouched(game, original);
    fill_volume(medium.path, "filler", 0);
    expect_run(pach({"inserted.bin", game, "5000001"}), pach_banner + "Runtime error 101 at 0004:0013.\r\n", "", 101);
    expect_untouched(game, original);
    std::filesystem::remove(medium.path + "/filler");
    free_bytes(medium.path);  // commits the removal, whose blocks btrfs frees then
    expect_run(pach({"inserted.bin", game, "5000001"}), pach_banner, "", 0);
    EXPECT_TRUE(read_file(game) == original.substr(0, 5000000) + overwrite + original.substr(5000000 + overwrite.size()));
}

// A block device (an image on a loop device, as a disk or an SD card is)
// has the room up to its end: a stretch past it is refused before its first
// byte, the device untouched. Its journal would lie beside its name, in
// /dev, a file system in memory that a power cut loses while the device
// keeps its half-written bytes: so a patch that needs one is refused before
// its first byte, and says why; one that needs none goes through.
TEST_F(PatchTool, BlockDeviceHasRoomUpToItsEnd)
{
    const Bytes original = random_bytes(1 << 20, 66);
    LoopDevice device(folder.file("card.img"), original);
    if (!device.attached) GTEST_SKIP() << "a block device needs root and a loop device: " << device.reason;
    const std::string journal = "/dev/." + device.path.substr(5) + ".pach-journal";
    write_file(inserted, random_bytes(200000, 67));
    expect_run(pach({"inserted.bin", device.path, "1000000"}), pach_banner + "Runtime error 101 at 0004:0013.\r\n", "", 101);
    EXPECT_TRUE(read_file(device.path) == original);
    EXPECT_FALSE(std::filesystem::exists(journal));

    expect_run(pach({"inserted.bin", device.path, "5001"}), pach_banner + "Runtime error 005 at 0004:0015.\r\n",
               "Can't make a journal beside " + device.path + ": its folder may not outlive a power cut\r\n", 5);
    EXPECT_TRUE(read_file(device.path) == original);
    EXPECT_FALSE(std::filesystem::exists(journal));
    write_file(folder.file("empty.bin"), "");
    expect_run(pach({"empty.bin", device.path, "1"}), pach_banner, "", 0);
    EXPECT_TRUE(read_file(device.path) == original);
}

// The same device by a name of its own (a device node) in a folder: in
// memory (tmpfs, ramfs) a patch is refused as in /dev; on a disk's file
// system (ext4) its journal lies beside that name, and a patch is written,
// put back after a kill, and, where the device holds another disk's bytes
// by then, never put back: nothing of the device or of its journal changes,
// and ploc keeps refusing the device.
TEST_F(PatchTool, BlockDeviceJournalLiesOnlyWhereItOutlivesAPowerCut)
{
    const Bytes original = random_bytes(1 << 20, 73);
    LoopDevice device(folder.file("card.img"), original);
    if (!device.attached) GTEST_SKIP() << "a block device needs root and a loop device: " << device.reason;
    struct stat device_status {};
    ASSERT_EQ(::stat(device.path.c_str(), &device_status), 0);
    write_file(inserted, random_bytes(200000, 74));
    write_file(folder.file("empty.bin"), "");
    for (Kind kind : {Kind::tmpfs, Kind::ramfs}) {
        SCOPED_TRACE(kind_name(kind));
        MountedMedium memory(folder.file(std::string("in-") + kind_name(kind)), kind, 1 << 20);
        ASSERT_TRUE(memory.mounted) << memory.reason;
        const std::string node = memory.path + "/card";
        ASSERT_EQ(::mknod(node.c_str(), S_IFBLK | 0600, device_status.st_rdev), 0) << std::strerror(errno);
        expect_run(pach({"inserted.bin", node, "5001"}), pach_banner + "Runtime error 005 at 0004:0015.\r\n",
                   "Can't make a journal beside " + node + ": its folder may not outlive a power cut\r\n", 5);
        EXPECT_TRUE(read_file(device.path) == original);
        EXPECT_FALSE(std::filesystem::exists(memory.path + "/.card.pach-journal"));
    }

    MountedMedium disk(folder.file("disk"), Kind::ext4, 32 << 20);
    ASSERT_TRUE(disk.mounted) << disk.reason;
    const std::string node = disk.path + "/card";
    const std::string journal = disk.path + "/.card.pach-journal";
    ASSERT_EQ(::mknod(node.c_str(), S_IFBLK | 0600, device_status.st_rdev), 0) << std::strerror(errno);
    ASSERT_EQ(run_killed_at_write(run_pach, 2, {inserted, node, "500000"}).status, -1);
    EXPECT_TRUE(std::filesystem::exists(journal));
    expect_run(pach({"empty.bin", node, "1"}), pach_banner, "Put back " + node + " as it was before an unfinished patch\r\n", 0);
    EXPECT_TRUE(read_file(device.path) == original);
    EXPECT_FALSE(std::filesystem::exists(journal));

    const Bytes fix = random_bytes(1000, 68);
    write_file(inserted, fix);
    expect_run(pach({"inserted.bin", node, "5001"}), pach_banner, "", 0);
    EXPECT_TRUE(read_file(device.path) == original.substr(0, 5000) + fix + original.substr(6000));
    EXPECT_FALSE(std::filesystem::exists(journal));

    write_file(inserted, random_bytes(200000, 75));
    ASSERT_EQ(run_killed_at_write(run_pach, 2, {inserted, node, "300000"}).status, -1);
    const Bytes left = read_file(journal);
    const Bytes other_disk = random_bytes(1 << 20, 76);
    write_file(device.path, other_disk);
    expect_run(pach({"empty.bin", node, "1"}), pach_banner + "Runtime error 080 at 0004:0019.\r\n",
               journal + " is not a journal of " + node + " as it is now; neither was changed\r\n", 80);
    EXPECT_TRUE(read_file(device.path) == other_disk);
    EXPECT_TRUE(read_file(journal) == left);
    expect_run(pach({"empty.bin", node, "1"}), pach_banner + "Runtime error 080 at 0004:0019.\r\n",
               journal + " is not a journal of " + node + " as it is now; neither was changed\r\n", 80);
    expect_run(run_program_in(folder, PLOC_PROGRAM, {"empty.bin", node}), "", ploc_banner + node + " is mid-patch\r\n", 4);
}

// An overlay copies a file of its lower layer up before the first write:
// where the upper layer has no room for the copy, the open finds none and
// says so, the lower file untouched; with room, the patch goes to the copy.
TEST_F(PatchTool, OverlayCopyUpWithoutRoomIsNoRoom)
{
    std::filesystem::create_directory(folder.file("lower"));
    const Bytes original = random_bytes(300000, 69);
    const std::string lower_game = folder.file("lower/game.bin");
    write_file(lower_game, original);
    make_old(lower_game);
    write_file(inserted, "abc");
    {
        MountedMedium small(folder.file("small"), Kind::tmpfs, 128 * 1024);
        if (!small.mounted) GTEST_SKIP() << "an overlay needs root: " << small.reason;
        OverlayMount merged(folder.file("merged"), folder.file("lower"), small.path);
        if (!merged.mounted) GTEST_SKIP() << merged.reason;
        expect_run(pach({"inserted.bin", "merged/game.bin", "5"}), pach_banner + "Runtime error 101 at 0004:0013.\r\n", "", 101);
        expect_untouched(lower_game, original);
    }
    MountedMedium roomy(folder.file("roomy"), Kind::tmpfs, 4 << 20);
    OverlayMount merged(folder.file("merged2"), folder.file("lower"), roomy.path);
    ASSERT_TRUE(merged.mounted) << merged.reason;
    expect_run(pach({"inserted.bin", "merged2/game.bin", "5"}), pach_banner, "", 0);
    EXPECT_TRUE(read_file(folder.file("merged2/game.bin")) == original.substr(0, 4) + "abc" + original.substr(7));
    expect_untouched(lower_game, original);
    EXPECT_FALSE(std::filesystem::exists(folder.file("merged2/.game.bin.pach-journal")));
}

// A file system whose files take at most 1 MiB, with plenty of room and no
// way to set blocks aside, so that nothing foresees the limit: the write
// that meets it fails (a short write, or access denied as some drivers
// say), and the file is put back, bytes, size and time.
TEST_F(PatchTool, FileSizeLimitOfAFileSystemPutsTheFileBack)
{
    struct LimitCase {
        int error;
        const char* report;
    };
    const LimitCase cases[] = {
        {EFBIG, "Runtime error 101 at 0004:0009.\r\n"},
        {EPERM, "Runtime error 005 at 0004:0009.\r\n"},
    };
    std::filesystem::create_directory(folder.file("backing"));
    const std::string backing_game = folder.file("backing/game.bin");
    const Bytes original = random_bytes(1000000, 70);
    const Bytes fix = random_bytes(200000, 71);
    write_file(inserted, fix);
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.report);
        FuseMedium medium(folder.file("limited"), folder.file("backing"), {1 << 20, c.error, false});
        if (!medium.mounted) GTEST_SKIP() << "a FUSE file system of the tests' own: " << medium.reason;
        write_file(backing_game, original);
        make_old(backing_game);
        expect_run(pach({"inserted.bin", "limited/game.bin", "950001"}), pach_banner + c.report,
                   "Put back limited/game.bin as it was\r\n", c.error == EFBIG ? 101 : 5);
        expect_untouched(backing_game, original);
        EXPECT_FALSE(std::filesystem::exists(folder.file("backing/.game.bin.pach-journal")));
        expect_run(pach({"inserted.bin", "limited/game.bin", "800001"}), pach_banner, "", 0);
        EXPECT_TRUE(read_file(backing_game) == original.substr(0, 800000) + fix);
    }
}

// One file under two names that tell it apart by device and inode (the
// FUSE view of its folder, and the folder itself), patched with itself past
// position 1: a true copy of what it held, whatever the names tell.
TEST_F(PatchTool, FileOntoItselfUnderNamesThatTellItApart)
{
    std::filesystem::create_directory(folder.file("backing"));
    FuseMedium view(folder.file("view"), folder.file("backing"), {INT64_MAX, 0, true});
    if (!view.mounted) GTEST_SKIP() << "a FUSE file system of the tests' own: " << view.reason;
    const Bytes original = random_bytes(300000, 72);
    for (const char* position : {"2", "64513", "1"}) {
        SCOPED_TRACE(position);
        write_file(folder.file("backing/game.bin"), original);
        struct stat one {};
        struct stat other {};
        ASSERT_EQ(::stat(folder.file("view/game.bin").c_str(), &one), 0);
        ASSERT_EQ(::stat(folder.file("backing/game.bin").c_str(), &other), 0);
        ASSERT_NE(one.st_dev, other.st_dev);
        expect_run(pach({"view/game.bin", "backing/game.bin", position}), pach_banner, "", 0);
        const std::size_t kept = std::stoul(position) - 1;
        EXPECT_TRUE(read_file(folder.file("backing/game.bin")) == original.substr(0, kept) + original);
    }
}

}  // namespace
