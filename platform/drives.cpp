/*
 * Turns the text of a mounts table into a list of typed drives, and answers questions about
 * optical discs and free space. ListDrives reads the live table and hands it to DrivesFromMounts,
 * which parses it line by line through ParseMountLine, keeps the last mount on each mount point,
 * filters by file system and device, and asks DriveTypeOf for a type. Nothing is cached, so a call
 * to ListDrives sees the mounts of that moment. Failed lookups come back as an empty optional, an
 * empty string or the fixed type.
 */
#include "platform/drives.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/paths.h"

namespace korvan {

namespace {

bool OneOf(std::string_view value, std::initializer_list<std::string_view> names) {
    for (auto name : names)
        if (value == name) return true;
    return false;
}

// The match is exact: a FUSE mount counts as a network share only under one of the listed "fuse."
// subtypes, so plain "fuse" does not.
bool IsNetworkFileSystem(std::string_view fileSystem) {
    return OneOf(fileSystem, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph",
                              "glusterfs", "9p", "lustre", "davfs", "fuse.sshfs", "fuse.rclone",
                              "fuse.s3fs", "fuse.davfs2", "fuse.glusterfs"});
}

bool IsOpticalFileSystem(std::string_view fileSystem) {
    return OneOf(fileSystem, {"iso9660", "udf"});
}

// Undoes the table's octal escapes: blank "\040", tab "\011", newline "\012",
// backslash "\134".
std::string Unescape(std::string_view field) {
    auto octal = [&](size_t k) { return field[k] >= '0' && field[k] <= '7'; };
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // The bound keeps three digits in view: in "a\040" the backslash is at 1 and 1 + 3 < 5
        // holds, while a cut-off "\04" is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) &&
            octal(i + 3)) {
            int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            // Three octal digits reach 511, more than a byte holds, and 0 would put a terminator
            // inside a path, so such values stay as plain text. For "\040" the sum is 0 * 64 + 4 *
            // 8 + 0 = 32, a blank.
            if (value > 0 && value < 256) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// Gives a mount point one spelling so that it can serve as a map key: "/mnt/a" becomes "/mnt/a/",
// and "/" stays "/".
std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// Takes at most 64 bytes. A file that cannot be opened leaves gcount() at 0 and yields an empty
// string.
std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    char buffer[64];
    in.read(buffer, sizeof buffer);
    text.assign(buffer, static_cast<size_t>(in.gcount()));
    return text;
}

bool FlaggedRemovable(const std::string& folder) {
    std::string flag = ReadSmallFile(folder + "/removable");
    return !flag.empty() && flag[0] == '1';
}

std::string RealPathOr(const std::string& path, const std::string& otherwise) {
    char real[PATH_MAX];
    return ::realpath(path.c_str(), real) ? std::string(real) : otherwise;
}

}  // namespace

std::optional<CMountEntry> ParseMountLine(std::string_view line) {
    std::array<std::string_view, 3> fields;
    size_t pos = 0;
    for (auto& field : fields) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        size_t end = pos;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        // The line ended before its third field. Columns after the third are not looked at.
        if (end == pos) return std::nullopt;
        field = line.substr(pos, end - pos);
        pos = end;
    }
    // Unescaping waits until the split is done, because a restored blank would end the field
    // early: "/mnt/My\040Disc" has to stay one field.
    CMountEntry entry{Unescape(fields[0]), Unescape(fields[1]), Unescape(fields[2])};
    if (entry.mountPoint.empty() || entry.mountPoint.front() != '/') return std::nullopt;
    return entry;
}

bool IsPseudoFileSystem(std::string_view fileSystem) {
    return OneOf(fileSystem,
                 {"proc",        "sysfs",    "devtmpfs",  "devpts",      "tmpfs",          "ramfs",
                  "cgroup",      "cgroup2",  "debugfs",   "tracefs",     "securityfs",     "pstore",
                  "bpf",         "configfs", "fusectl",   "mqueue",      "hugetlbfs",      "autofs",
                  "binfmt_misc", "efivarfs", "selinuxfs", "nsfs",        "rpc_pipefs",     "nfsd",
                  "squashfs",    "devfs",    "usbfs",     "fuse.portal", "fuse.gvfsd-fuse"});
}

DriveType DriveTypeOf(const CMountEntry& mount, const std::string& sysBlock) {
    // The file system is tested before the device, so a disc image mounted through "/dev/loop0"
    // counts as a CD-ROM.
    if (IsOpticalFileSystem(mount.fileSystem)) return DriveType::cdRom;
    if (IsNetworkFileSystem(mount.fileSystem)) return DriveType::network;
    if (mount.device.rfind("/dev/", 0) != 0) return DriveType::fixed;
    // "/dev/disk/by-uuid/..." and the like lead to the kernel's own name.
    std::string name = FileNameOf(RealPathOr(mount.device, mount.device));
    if (name.empty() || name == "." || name == "..") return DriveType::fixed;
    const std::string entry = sysBlock + "/" + name;
    // Entries under "/sys/class/block" are symbolic links into the device tree. The resolved path
    // names the buses on the way, which the "/usb" test relies on. A missing entry gives an empty
    // string and so a fixed drive.
    const std::string device = RealPathOr(entry, std::string());
    if (device.empty()) return DriveType::fixed;
    if (device.find("/usb") != std::string::npos) return DriveType::removable;
    if (FlaggedRemovable(device)) return DriveType::removable;
    // A partition's flag is on the disk that holds it.
    struct stat st {};
    // A partition's folder is told by its "partition" file. Since `device` is already resolved,
    // ".." is the disk above it: ".../block/sdb/sdb1" leads to ".../block/sdb".
    if (::stat((device + "/partition").c_str(), &st) == 0 && FlaggedRemovable(device + "/.."))
        return DriveType::removable;
    return DriveType::fixed;
}

std::vector<CDrive> DrivesFromMounts(std::string_view mountsText, const std::string& sysBlock) {
    // The map sorts by path, so `order` keeps the table's sequence. A point mounted twice holds
    // its first place but takes the later device and file system.
    std::vector<std::string> order;
    std::map<std::string, CMountEntry> latest;
    size_t start = 0;
    while (start < mountsText.size()) {
        size_t end = mountsText.find('\n', start);
        if (end == std::string_view::npos) end = mountsText.size();
        if (auto entry = ParseMountLine(mountsText.substr(start, end - start))) {
            std::string point = WithSlash(entry->mountPoint);
            if (!latest.count(point)) order.push_back(point);
            latest[point] = std::move(*entry);
        }
        start = end + 1;
    }

    std::vector<CDrive> drives;
    CDrive root{"/", "", "", DriveType::fixed};
    if (auto it = latest.find("/"); it != latest.end()) {
        root.device = it->second.device;
        root.fileSystem = it->second.fileSystem;
        // A root on a pseudo file system is still listed, as a fixed drive.
        if (!IsPseudoFileSystem(root.fileSystem)) root.type = DriveTypeOf(it->second, sysBlock);
    }
    drives.push_back(root);
    for (const auto& point : order) {
        if (point == "/") continue;
        const CMountEntry& mount = latest[point];
        // This sees the last mount on the point, so a tmpfs laid over a disk takes that disk off
        // the list.
        if (IsPseudoFileSystem(mount.fileSystem)) continue;
        // ZFS names a pool or dataset instead of a "/dev/" node, hence the exception.
        const bool backed = mount.device.rfind("/dev/", 0) == 0 || mount.fileSystem == "zfs";
        if (!backed && !IsNetworkFileSystem(mount.fileSystem)) continue;
        drives.push_back({point, mount.device, mount.fileSystem, DriveTypeOf(mount, sysBlock)});
    }
    return drives;
}

std::vector<CDrive> ListDrives() {
    std::ifstream in("/proc/self/mounts", std::ios::binary);
    // Files under "/proc" report a size of 0, so the text is read until the stream ends, not by
    // length.
    std::string text(std::istreambuf_iterator<char>(in), {});
    std::vector<CDrive> drives = DrivesFromMounts(text);
    std::vector<CDrive> folders;
    for (auto& drive : drives) {
        struct stat st {};
        // The root is kept without asking stat, so the list is never empty.
        if (drive.root == "/" || (::stat(drive.root.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
            folders.push_back(std::move(drive));
    }
    return folders;
}

std::optional<std::string> FirstCdRomRoot() {
    for (const auto& drive : ListDrives())
        if (drive.type == DriveType::cdRom) return drive.root;
    return std::nullopt;
}

std::optional<uint64_t> FreeSpace(const std::string& path) {
    struct statvfs fs {};
    if (path.empty() || ::statvfs(path.c_str(), &fs) != 0) return std::nullopt;
    // f_bavail counts blocks open to ordinary users, in units of f_frsize. Both are widened before
    // multiplying, so narrower types cannot overflow: 1000 blocks of 4096 give 4096000 bytes.
    return static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
}

}  // namespace korvan
