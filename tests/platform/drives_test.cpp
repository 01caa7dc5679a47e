/*
 * Checks how the lines of a mount table become a list of drives with types, and how free space is
 * reported. The tests feed fixed text and a made-up device folder, so their results do not depend
 * on the machine; the last one asks the running system and checks general properties. One function
 * parses a line, another filters and orders the entries, and the type lookup follows a device name
 * into the folder it is given.
 */
#include "platform/drives.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace korvan {
namespace {

namespace fs = std::filesystem;

TEST(MountLine, FieldsWithEscapesUndone) {
    // The table writes a space as octal 040 and a backslash as octal 134, since a bare space would
    // end the field. The doubled backslashes are C++ quoting; the parser sees one.
    auto entry = ParseMountLine("/dev/sdb1 /media/dj/My\\040Disk\\134x vfat rw,nosuid 0 0");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->device, "/dev/sdb1");
    EXPECT_EQ(entry->mountPoint, "/media/dj/My Disk\\x");
    EXPECT_EQ(entry->fileSystem, "vfat");

    // An escape cut short at the end of a field stays as it is.
    auto cut = ParseMountLine("/dev/sdc1 /mnt/a\\04 ext4 rw 0 0");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->mountPoint, "/mnt/a\\04");

    // The last line fails because its mount point is not an absolute path, the others because they
    // have fewer than three fields.
    const char* malformed[] = {"", "   ", "/dev/sda1", "/dev/sda1 /mnt", "/dev/sda1 mnt ext4 rw"};
    for (const char* line : malformed) EXPECT_FALSE(ParseMountLine(line)) << line;
}

// A folder laid out like the kernel's block-device table: class/<name> leads
// to the device's own folder, partitions lie inside their disk's folder.
class DriveTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char name[] = "/tmp/korvan_drives_XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        root_ = name;
        sysBlock_ = root_ + "/class";
        // Made first, because the helpers put their links here. The flags come with and without a
        // line end, and both forms must be read.
        fs::create_directories(sysBlock_);
        Disk("pci0/sda", "0");
        Partition("pci0/sda", "sda2");
        Disk("pci0/sdb", "1\n");
        Partition("pci0/sdb", "sdb1");
        Disk("pci0/usb1/1-1/sdd", "0");  // a USB disk that does not say it is removable
        Partition("pci0/usb1/1-1/sdd", "sdd1");
        Disk("pci0/sr0", "1");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void Disk(const std::string& place, const std::string& removable) {
        const std::string folder = root_ + "/devices/" + place;
        fs::create_directories(folder);
        std::ofstream(folder + "/removable") << removable;
        // The link takes the last part of the place: class/sdd leads to a path that still shows
        // the USB bus.
        fs::create_directory_symlink(folder, sysBlock_ + "/" + fs::path(place).filename().string());
    }
    // A partition gets no removable file of its own, so the flag for sdb1 has to come from the
    // disk's folder above it.
    void Partition(const std::string& disk, const std::string& name) {
        const std::string folder = root_ + "/devices/" + disk + "/" + name;
        fs::create_directories(folder);
        std::ofstream(folder + "/partition") << "1";
        fs::create_directory_symlink(folder, sysBlock_ + "/" + name);
    }
    std::string root_, sysBlock_;
};

TEST_F(DriveTableTest, VolumesWithTheirTypes) {
    // Sixteen lines leave eight drives. Kernel file systems, the squashfs image and the unreadable
    // line drop out. Where a mount point occurs twice the later line counts, so the tmpfs takes
    // /mnt/hidden off the list, while /home appears once, at its first place.
    const char* mounts =
        "overlay / overlay rw,relatime 0 0\n"
        "proc /proc proc rw 0 0\n"
        "tmpfs /dev/shm tmpfs rw 0 0\n"
        "sysfs /sys sysfs ro 0 0\n"
        "/dev/sda2 /home ext4 rw 0 0\n"
        "/dev/sr0 /media/dj/DEMO\\040CD iso9660 ro 0 0\n"
        "/dev/sdb1 /media/stick vfat rw 0 0\n"
        "server:/export /mnt/nfs nfs4 rw 0 0\n"
        "//nas/music /mnt/music cifs rw 0 0\n"
        "/dev/loop3 /snap/core/17 squashfs ro 0 0\n"
        "/dev/sr1 /media/dvd udf ro 0 0\n"
        "/dev/sdc1 /mnt/hidden ext4 rw 0 0\n"
        "tmpfs /mnt/hidden tmpfs rw 0 0\n"  // covers the disk mounted there
        "garbage\n"
        "/dev/sdd1 /media/usbdisk ext4 rw 0 0\n"
        "/dev/sda2 /home ext4 rw,noatime 0 0";  // mounted again on the same point
    struct Expected {
        const char* root;
        const char* device;
        const char* fileSystem;
        DriveType type;
    };
    // In table order. sr0 is a CD although its flag says removable, and sr1 is one although the
    // device folder does not list it.
    const Expected expected[] = {
        {"/", "overlay", "overlay", DriveType::fixed},
        {"/home/", "/dev/sda2", "ext4", DriveType::fixed},
        {"/media/dj/DEMO CD/", "/dev/sr0", "iso9660", DriveType::cdRom},
        {"/media/stick/", "/dev/sdb1", "vfat", DriveType::removable},
        {"/mnt/nfs/", "server:/export", "nfs4", DriveType::network},
        {"/mnt/music/", "//nas/music", "cifs", DriveType::network},
        {"/media/dvd/", "/dev/sr1", "udf", DriveType::cdRom},
        {"/media/usbdisk/", "/dev/sdd1", "ext4", DriveType::removable},
    };
    const auto drives = DrivesFromMounts(mounts, sysBlock_);
    // Has to stop here on a mismatch, as the loop indexes expected by the number of drives found.
    ASSERT_EQ(drives.size(), std::size(expected));
    for (size_t i = 0; i < drives.size(); ++i) {
        EXPECT_EQ(drives[i].root, expected[i].root) << i;
        EXPECT_EQ(drives[i].device, expected[i].device) << i;
        EXPECT_EQ(drives[i].fileSystem, expected[i].fileSystem) << i;
        EXPECT_EQ(drives[i].type, expected[i].type) << i;
    }
}

TEST_F(DriveTableTest, RootComesFirstEvenWhenTheTableLacksIt) {
    // An empty table still yields a fixed root, and a root listed second moves to the front.
    for (const char* mounts : {"", "/dev/sdb1 /media/stick vfat rw 0 0\n/dev/sda2 / ext4 rw 0 0"}) {
        const auto drives = DrivesFromMounts(mounts, sysBlock_);
        ASSERT_FALSE(drives.empty());
        EXPECT_EQ(drives.front().root, "/");
        EXPECT_EQ(drives.front().type, DriveType::fixed);
    }
    const auto drives = DrivesFromMounts("/dev/sdb1 /media/stick vfat rw 0 0\n", sysBlock_);
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[1].type, DriveType::removable);
}

TEST_F(DriveTableTest, DeviceNamesOutsideTheTableAreFixed) {
    // A name that is not in the folder, is empty or consists of parent steps gives the default
    // type.
    const char* devices[] = {"/dev/nvme0n1p1", "/dev/", "/dev/..", "/dev/../../etc"};
    for (const char* device : devices)
        EXPECT_EQ(DriveTypeOf({device, "/mnt/x", "ext4"}, sysBlock_), DriveType::fixed) << device;
}

TEST(Drives, RunningSystemListsTheRootWithFreeSpace) {
    const auto drives = ListDrives();
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives.front().root, "/");
    for (const auto& drive : drives) {
        EXPECT_EQ(drive.root.back(), '/') << drive.root;
        EXPECT_TRUE(fs::is_directory(drive.root)) << drive.root;
        EXPECT_FALSE(IsPseudoFileSystem(drive.fileSystem)) << drive.root;
    }
    auto free = FreeSpace("/");
    ASSERT_TRUE(free);
    EXPECT_GT(*free, 0u);

    char name[] = "/tmp/korvan_drives_XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    auto here = FreeSpace(name);
    // Removed before the check, so a failure leaves nothing in /tmp.
    fs::remove(name);
    ASSERT_TRUE(here);
    EXPECT_GT(*here, 0u);
    EXPECT_FALSE(FreeSpace("/no/such/folder/anywhere"));
    EXPECT_FALSE(FreeSpace(""));
}

}  // namespace
}  // namespace korvan
