/*
 * Checks that a save either puts the complete new file in place or leaves the old one as it was,
 * using real files in a new folder under /tmp for each test. Most tests put down an old file, run
 * a save that succeeds, is refused or breaks off, and then compare bytes, permissions and the
 * folder's listing, where a forgotten temporary file would show. Saves that meet a signal or a
 * file size limit run in a forked child, and the parent inspects what is left. The umask belongs
 * to the whole process, so tests that change it put it back before they assert.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvan {
namespace {

namespace fs = std::filesystem;

// A ramp, so a writer that writes nothing or the wrong bytes shows.
std::vector<uint8_t> Ramp(size_t count, uint8_t start) {
    std::vector<uint8_t> bytes(count);
    // The sum wraps at 256: with a start of 11, byte 35 is 11 + 245 = 256, stored as 0. As 7 is
    // odd, the pattern repeats only after 256 bytes, so shifted pieces show up.
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(start + i * 7);
    return bytes;
}

// Holds the folder and the target path of one test. The target is only a name until PutOld or a
// save creates it.
class AtomicFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array.
        char name[] = "/tmp/korvan_atomic_XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        root_ = name;
        target_ = root_ + "/demo.mix";
        oldBytes_ = Ramp(300, 11);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // The temporary stream closes at the end of its statement, before chmod sets the exact mode
    // whatever the umask. An ordinary user cannot reopen a read-only file for writing, so loops
    // over modes return the file to 0644 before the next round.
    void PutOld(unsigned mode) const {
        std::ofstream(target_, std::ios::binary)
            .write(reinterpret_cast<const char*>(oldBytes_.data()),
                   static_cast<std::streamsize>(oldBytes_.size()));
        ASSERT_EQ(::chmod(target_.c_str(), mode), 0);
    }
    static std::vector<uint8_t> Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be opened gives an empty vector, not an error.
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    static unsigned Mode(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        // Keeps the permission, set-id and sticky bits and drops the file type. stat follows
        // links, so a link reports the mode of its file.
        return st.st_mode & 07777;
    }
    // Names that begin with a dot are listed too, so a leftover hidden temporary file makes the
    // comparison fail.
    std::set<std::string> Entries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(root_))
            names.insert(entry.path().filename().string());
        return names;
    }
    // A writer that writes `bytes` in pieces.
    static std::function<bool(CFile&)> Writes(std::vector<uint8_t> bytes) {
        // The writer keeps its own copy of the bytes, so a temporary vector may be passed in. A
        // vector of 5416 bytes goes out as five pieces of 1000 and one of 416.
        return [bytes](CFile& file) {
            for (size_t at = 0; at < bytes.size(); at += 1000)
                file.Write(bytes.data() + at, std::min<size_t>(1000, bytes.size() - at));
            return true;
        };
    }
    std::string root_, target_;
    std::vector<uint8_t> oldBytes_;
};

TEST_F(AtomicFileTest, UniqueFilesAreNewEmptyAndDistinct) {
    std::set<std::string> made;
    for (int i = 0; i < 50; ++i) {
        // Starts at a value that success must overwrite with 0.
        int error = -1;
        std::string path = CreateUniqueFile(root_, ".trimmed.wav", "rec-", &error);
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(error, 0);
        EXPECT_EQ(path.rfind(root_ + "/rec-", 0), 0u) << path;
        EXPECT_EQ(path.substr(path.size() - 12), ".trimmed.wav");
        // The folder, a separator, four characters of prefix, six that vary, and twelve of suffix.
        EXPECT_EQ(path.size(), root_.size() + 1 + 4 + 6 + 12);
        EXPECT_EQ(fs::file_size(path), 0u);
        EXPECT_EQ(Mode(path), 0600u);
        made.insert(path);
    }
    EXPECT_EQ(made.size(), 50u);
    EXPECT_EQ(Entries().size(), 50u);
    // Trailing separator on the folder makes no double one.
    std::string path = CreateUniqueFile(root_ + "/", ".tmp");
    EXPECT_EQ(path.rfind(root_ + "/.korvan-", 0), 0u) << path;
}

TEST_F(AtomicFileTest, UniqueFileRefusesOtherFoldersAndReportsWhy) {
    struct Case {
        std::string folder, suffix, prefix;
        int error;
    };
    // The last suffix is built with an explicit length to keep its zero byte; read as a C string
    // it would end after ".t".
    const Case cases[] = {
        {root_ + "/missing", ".tmp", "x", ENOENT},
        {root_, "/../escape.tmp", "x", EINVAL},
        {root_, ".tmp", "../x", EINVAL},
        {root_, std::string(".t\0mp", 5), "x", EINVAL},
    };
    for (const auto& c : cases) {
        int error = 0;
        EXPECT_EQ(CreateUniqueFile(c.folder, c.suffix, c.prefix, &error), "") << c.suffix;
        EXPECT_EQ(error, c.error) << c.suffix;
    }
    EXPECT_TRUE(Entries().empty());
}

TEST_F(AtomicFileTest, ReplaceWritesNewBytesAndKeepsPermissions) {
    // The mode also varies size and content: 0640 is 416, which gives 5416 bytes starting at 160.
    // A usual umask would not produce 0604, so that mode has to come from the old file.
    for (unsigned mode : {0640u, 0604u}) {
        PutOld(mode);
        const auto fresh = Ramp(5000 + mode, static_cast<uint8_t>(mode));
        auto result = ReplaceFileAtomically(target_, Writes(fresh));
        ASSERT_TRUE(result) << result.error;
        EXPECT_EQ(Bytes(target_), fresh);
        EXPECT_EQ(Mode(target_), mode);
        EXPECT_EQ(Entries(), std::set<std::string>{"demo.mix"});
        ::chmod(target_.c_str(), 0644);
    }
}

TEST_F(AtomicFileTest, ReadOnlyTargetIsRefusedAndKept) {
    // Refused for the owner and for a privileged user alike.
    for (unsigned mode : {0444u, 0400u, 0044u}) {
        PutOld(mode);
        bool called = false;
        // The lambda records that it ran and returns true, so a false flag afterwards shows that
        // the refusal came before any writing.
        auto result = ReplaceFileAtomically(target_, [&](CFile&) { return called = true; });
        EXPECT_FALSE(result) << mode;
        EXPECT_EQ(result.error, kReadOnlyTarget) << mode;
        EXPECT_FALSE(called);
        EXPECT_EQ(SaveErrorText(result.error), "the file is read-only");
        EXPECT_EQ(Bytes(target_), oldBytes_);
        EXPECT_EQ(Mode(target_), mode);
        EXPECT_EQ(Entries(), std::set<std::string>{"demo.mix"});
        ::chmod(target_.c_str(), 0644);
    }
}

TEST_F(AtomicFileTest, NewTargetGetsTheUsualPermissions) {
    // A new file starts from 0666, and a umask of 027 leaves 0640.
    const mode_t previous = ::umask(027);
    auto result = ReplaceFileAtomically(target_, Writes(Ramp(700, 3)));
    ::umask(previous);
    ASSERT_TRUE(result);
    EXPECT_EQ(Bytes(target_), Ramp(700, 3));
    EXPECT_EQ(Mode(target_), 0640u);
}

TEST_F(AtomicFileTest, FailingWriterLeavesTheOldFile) {
    PutOld(0640);
    auto gaveUp = ReplaceFileAtomically(target_, [](CFile& file) {
        file.Write("partial", 7);
        return false;
    });
    EXPECT_FALSE(gaveUp);
    // Zero tells a writer that chose to stop from a system error, which would carry its errno.
    EXPECT_EQ(gaveUp.error, 0);
    EXPECT_EQ(Bytes(target_), oldBytes_);
    EXPECT_EQ(Entries(), std::set<std::string>{"demo.mix"});

    // An exception from the writer must reach the caller with its own type, and the temporary file
    // must still be gone.
    EXPECT_THROW(ReplaceFileAtomically(target_,
                                       [](CFile& file) -> bool {
                                           file.Write("partial", 7);
                                           throw std::runtime_error("writer broke");
                                       }),
                 std::runtime_error);
    EXPECT_EQ(Bytes(target_), oldBytes_);
    EXPECT_EQ(Mode(target_), 0640u);
    EXPECT_EQ(Entries(), std::set<std::string>{"demo.mix"});
}

TEST_F(AtomicFileTest, FileSizeLimitMidwayLeavesTheOldFile) {
    PutOld(0640);
    // The child's writes stop at 4 KiB, as on a nearly full disk.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit cannot be raised again by an ordinary process, so it is set only in the child.
        // With SIGXFSZ ignored, a write past 4096 bytes fails instead of ending the process; the
        // fifth piece of 1000 crosses that point.
        struct rlimit limit {
            4096, 4096
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Each outcome has its own exit code, and 10 is the expected file exception. _exit keeps
        // the child from returning into the test framework, whose TearDown would delete the folder
        // the parent still has to inspect.
        try {
            auto result = ReplaceFileAtomically(target_, Writes(Ramp(64 * 1024, 5)));
            ::_exit(result ? 0 : 2);
        } catch (const CFileException&) {
            ::_exit(10);
        } catch (...) {
            ::_exit(20);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 10);
    EXPECT_EQ(Bytes(target_), oldBytes_);
    EXPECT_EQ(Mode(target_), 0640u);
    EXPECT_EQ(Entries(), std::set<std::string>{"demo.mix"});
}

TEST_F(AtomicFileTest, LinkedTargetReplacesTheFileItLeadsTo) {
    fs::create_directory(root_ + "/real");
    const std::string real = root_ + "/real/demo.mix";
    std::ofstream(real) << "old";
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    fs::create_symlink(real, target_);
    ASSERT_TRUE(ReplaceFileAtomically(target_, Writes(Ramp(2000, 9))));
    // Renaming onto the link itself would turn it into a regular file and leave the real one old.
    EXPECT_TRUE(fs::is_symlink(target_));
    EXPECT_EQ(Bytes(real), Ramp(2000, 9));
    EXPECT_EQ(Mode(real), 0600u);
    EXPECT_EQ(fs::directory_iterator(root_ + "/real")->path().filename(), "demo.mix");
}

TEST_F(AtomicFileTest, DanglingLinkMakesTheFileItNamesAndStays) {
    fs::create_directory(root_ + "/real");
    // A relative link, resolved from the link's own folder.
    fs::create_symlink("real/new.mix", target_);
    const mode_t previous = ::umask(022);
    auto result = ReplaceFileAtomically(target_, Writes(Ramp(900, 4)));
    ::umask(previous);
    ASSERT_TRUE(result) << result.error;
    EXPECT_TRUE(fs::is_symlink(target_));
    EXPECT_EQ(fs::read_symlink(target_), "real/new.mix");
    EXPECT_EQ(Bytes(root_ + "/real/new.mix"), Ramp(900, 4));
    EXPECT_EQ(Mode(root_ + "/real/new.mix"), 0644u);
    EXPECT_EQ(Entries(), (std::set<std::string>{"demo.mix", "real"}));
}

TEST_F(AtomicFileTest, LinkToADeviceIsRefusedAndTheDeviceKept) {
    fs::create_symlink("/dev/null", target_);
    auto result = ReplaceFileAtomically(target_, Writes(Ramp(10, 1)));
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error, EINVAL);
    EXPECT_TRUE(fs::is_symlink(target_));
    // Renaming over the device would succeed for a user with enough rights, so the test looks at
    // the device itself as well as the error.
    EXPECT_EQ(Mode("/dev/null") & 0777, 0666u);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(AtomicFileTest, LongestNamesStillSave) {
    for (size_t length : {200u, 249u, 255u}) {
        // The four characters of ".trk" are part of the length. At 255, the usual limit for one
        // name, a temporary name made by lengthening the target's would not fit.
        const std::string target = root_ + "/" + std::string(length - 4, 'n') + ".trk";
        auto result = ReplaceFileAtomically(target, Writes(Ramp(100, 2)));
        ASSERT_TRUE(result) << length << ": " << SaveErrorText(result.error);
        EXPECT_EQ(Bytes(target), Ramp(100, 2));
        fs::remove(target);
    }
    EXPECT_TRUE(Entries().empty());
}

TEST_F(AtomicFileTest, PairIsReplacedBothOrNeither) {
    const std::string second = root_ + "/demo.sf2";
    PutOld(0644);
    std::ofstream(second) << "old bank";
    {
        // The second cannot take its place (it became a folder meanwhile).
        CSaveFile a, b;
        // Both saves begin while the second target is still a file, so the failure can only come
        // from the commit.
        ASSERT_EQ(a.Begin(target_), 0);
        ASSERT_EQ(b.Begin(second), 0);
        std::ofstream(a.Temp()) << "new mix";
        fs::remove(second);
        fs::create_directory(second);
        fs::create_directory(second + "/full");
        EXPECT_NE(CommitSavePair(a, b), 0);
        // The first target must hold its old bytes although nothing was wrong with its own save.
        EXPECT_EQ(Bytes(target_), oldBytes_);
        EXPECT_EQ(Entries(), (std::set<std::string>{"demo.mix", "demo.sf2"}));
        fs::remove_all(second);
        std::ofstream(second) << "old bank";
    }
    CSaveFile a, b;
    ASSERT_EQ(a.Begin(target_), 0);
    ASSERT_EQ(b.Begin(second), 0);
    // Each stream closes at the end of its statement, so the text is in the temporary file before
    // the commit.
    std::ofstream(a.Temp()) << "new mix";
    std::ofstream(b.Temp()) << "new bank";
    ASSERT_EQ(CommitSavePair(a, b), 0);
    std::ifstream inA(target_), inB(second);
    std::string textA, textB;
    std::getline(inA, textA);
    std::getline(inB, textB);
    EXPECT_EQ(textA, "new mix");
    EXPECT_EQ(textB, "new bank");
    EXPECT_EQ(Entries(), (std::set<std::string>{"demo.mix", "demo.sf2"}));
}

TEST_F(AtomicFileTest, SignalRemovesThePendingTemporaryFile) {
    PutOld(0644);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
        // Three of the signals end the process, so each one gets a child of its own, and the
        // handlers are installed only there.
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            RemovePendingSavesOnSignals("atomic test");
            CSaveFile save;
            if (save.Begin(target_) != 0) ::_exit(2);
            std::ofstream(save.Temp()) << "half";
            ::raise(sig);
            // Only the file size signal lets the save go on to fail by itself.
            save.Abandon();
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // After SIGXFSZ the child runs on and leaves with code 3. The others must still be seen as
        // the cause of death, so cleaning up may not turn them into a normal exit.
        if (sig == SIGXFSZ) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 3);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << sig;
            EXPECT_EQ(WTERMSIG(status), sig);
        }
        EXPECT_EQ(Entries(), std::set<std::string>{"demo.mix"}) << sig;
        EXPECT_EQ(Bytes(target_), oldBytes_);
    }
}

TEST_F(AtomicFileTest, NonFileTargetsAreRefused) {
    fs::create_directory(root_ + "/folder.mix");
    ASSERT_EQ(::mkfifo((root_ + "/pipe.mix").c_str(), 0600), 0);
    struct Case {
        std::string target;
        int error;
    };
    // The targets are a folder, a pipe, a name in a folder that does not exist, a path with no
    // file name, and an empty path.
    const Case cases[] = {
        {root_ + "/folder.mix", EISDIR},
        {root_ + "/pipe.mix", EINVAL},
        {root_ + "/missing/demo.mix", ENOENT},
        {root_ + "/", EINVAL},
        {"", EINVAL},
    };
    for (const auto& c : cases) {
        bool called = false;
        auto result = ReplaceFileAtomically(c.target, [&](CFile&) { return called = true; });
        EXPECT_FALSE(result) << c.target;
        EXPECT_EQ(result.error, c.error) << c.target;
        EXPECT_FALSE(called) << c.target;
    }
    EXPECT_EQ(Entries(), (std::set<std::string>{"folder.mix", "pipe.mix"}));
    // Shows that no temporary file was left inside the folder that was named as the target.
    EXPECT_TRUE(fs::is_empty(root_ + "/folder.mix"));
}

}  // namespace
}  // namespace korvan
