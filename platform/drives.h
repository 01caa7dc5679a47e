// Drives: the places the program may look for tracks and write exports. On
// this platform they are the root "/" plus every mounted volume, with a type
// that tells a CD-ROM (a mounted optical file system) from a fixed disk, a
// removable one and a network share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvan {

enum class DriveType { fixed, removable, cdRom, network };

struct CDrive {
    std::string root;        // mount point, ending in "/"
    std::string device;      // what is mounted there ("/dev/sdb1", "server:/share")
    std::string fileSystem;  // "ext4", "iso9660", "nfs4" ...
    DriveType type = DriveType::fixed;
};

// One line of a mounts table ("/proc/self/mounts" form, octal escapes such as
// "\040" for a blank undone). Nothing for a malformed line.
struct CMountEntry {
    std::string device, mountPoint, fileSystem;
};
std::optional<CMountEntry> ParseMountLine(std::string_view line);

// File systems of the kernel and of memory (proc, sysfs, tmpfs, cgroup ...):
// they hold no user files and are no drive.
bool IsPseudoFileSystem(std::string_view fileSystem);

// The type of a mounted volume. `sysBlock` is the folder of the kernel's
// block-device table (the default, or a folder laid out like it in tests): a
// device whose disk is flagged "removable" there is a removable drive.
DriveType DriveTypeOf(const CMountEntry& mount, const std::string& sysBlock = "/sys/class/block");

// The drives of a mounts table: "/" first (always, even when the table does
// not name it), then each mounted volume once in table order, a later mount on
// the same point replacing an earlier one. Pseudo file systems and mounts not
// backed by a device (other than network shares) are left out.
std::vector<CDrive> DrivesFromMounts(std::string_view mountsText,
                                     const std::string& sysBlock = "/sys/class/block");

// The drives of the running system, from "/proc/self/mounts"; mount points
// that are not folders (single files bound into a container) are left out.
std::vector<CDrive> ListDrives();

// The first CD-ROM drive's root, or nothing when no optical disc is mounted.
std::optional<std::string> FirstCdRomRoot();

// Bytes free for the user on the volume that holds `path`; nothing when the
// volume cannot be asked.
std::optional<uint64_t> FreeSpace(const std::string& path);

}  // namespace korvan
