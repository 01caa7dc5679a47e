/*
 * Runs the export command with its box scripted and its three exporters replaced by callbacks that
 * only record their arguments. ExportMix first requires a performance that goes past tick 0, then
 * shows the box, lets the extension of the chosen path pick the exporter, and checks free space
 * before a wave is rendered. The screen and the render callbacks write to one shared list, which
 * proves the order of busy state, rendering and title line. Preferences and the configuration
 * folder are shared by the whole process, so the fixture redirects them and puts them back. The
 * last tests use the box model alone.
 */
#include "Mains/export_command.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Engine/korvan_event.h"
#include "Engine/preferences.h"
#include "Engine/song.h"
#include "Mains/compressed_export.h"
#include "Mains/export_box.h"
#include "Mains/export_info.h"
#include "Mains/mix_commands.h"
#include "Mains/preferences.h"
#include "file_box_fixtures.h"
#include "platform/registry.h"
#include "platform/string_table.h"
#include "platform/user_folders.h"
#include "support/captured_boxes.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
using test::CapturedBoxes;
using test::TempFolder;

// A Meg is 1,048,576 bytes here, so 10 Meg is 10,485,760 bytes, slightly less than the minute of
// sound used below.
constexpr uint64_t kMeg = 1u << 20;
// 60 seconds at 120 beats a minute.
constexpr int32_t kMinuteTicks = 120 * 480;

// Answers the Export box with scripted steps; a box left open is cancelled.
class ExportRunner : public test::ScriptedRunner {
  public:
    using ScriptedRunner::Run;
    // One step answers one box, in the order queued.
    std::deque<std::function<void(CExportBoxModel&)>> exportBoxes;
    std::vector<std::string> offeredAuthors, offeredCopyrights, offeredNames, offeredFolders;

    // Declaring this overload would hide the Run functions of the base class, which is why they
    // are brought in by name above.
    void Run(CExportBoxModel& m) override {
        // The offers are noted before the step runs, so they show what the box opened with and not
        // what the step typed.
        shown.push_back(m.Caption());
        offeredAuthors.push_back(m.Author());
        offeredCopyrights.push_back(m.Copyright());
        offeredNames.push_back(m.FileNameText());
        offeredFolders.push_back(m.Folder());
        if (!exportBoxes.empty()) {
            auto step = std::move(exportBoxes.front());
            exportBoxes.pop_front();
            step(m);
        }
        // This also covers a step whose Accept did not close the box, so the command gets an
        // answer either way.
        if (!m.IsDone()) m.Cancel();
    }
};

// Builds a step that picks the type before accepting, because Accept adds the chosen type's
// extension to a bare name. The arguments are captured by value since the step runs long after
// this call has returned.
std::function<void(CExportBoxModel&)> Choose(int type, const std::string& name) {
    return [type, name](CExportBoxModel& m) {
        m.ChooseFilter(type);
        m.SetFileNameText(name);
        m.Accept();
    };
}

// What the busy screen was told, in order.
class RecordingScreen : public CExportScreen {
  public:
    void StartBusy(const std::string& text) override { calls.push_back("start " + text); }
    void EndBusy() override { calls.push_back("end"); }
    void ShowMixName() override { calls.push_back("name"); }
    std::vector<std::string> calls;
};

class ExportCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The preferences are one shared object, so they are copied aside here and written back in
        // TearDown.
        savedPrefs.CopyFrom(GetPreferences());
        // The text is copied because the setenv below may invalidate the pointer from getenv. An
        // unset variable is kept as nullopt, apart from an empty one, so that TearDown can unset
        // it again.
        const char* config = ::getenv("KORVAN_CONFIG_DIR");
        savedConfig = config ? std::optional<std::string>(config) : std::nullopt;
        ::setenv("KORVAN_CONFIG_DIR", (temp.Path() / "config").c_str(), 1);
        fs::create_directories(temp.Path() / "prog" / "Export");
        prog = temp.Folder() + "prog/";
        FactoryDefaults(prog);
        mix.NewSong();
        mix.mixTitle = "demo.mix";
        host.progDir = prog;
        host.runner = &runner;
        host.mix = &mix;
        host.screen = &screen;
        // Notes which folder was asked about and answers with `free`, where nullopt plays a query
        // that failed.
        host.freeSpace = [this](const std::string& folder) {
            asked.push_back(folder);
            return free;
        };
        host.exportWave = [this](CSong&, const std::string& path, CExportProgress*) {
            exported.push_back("wave " + path);
            // Logged in the screen's own list, so that a test can see the rendering fall between
            // the start and the end of the busy state.
            screen.calls.push_back("render");
            return 1;
        };
        // Keeps the length and the record as well, for the tests that look at what the encoder
        // would have been given.
        host.exportCompressed = [this](CSong&, const std::string& path, uint32_t length,
                                       const CExportInfo& info, CExportProgress*) {
            exported.push_back("compressed " + path);
            lastLength = length;
            lastInfo = info;
            screen.calls.push_back("render");
            return 1;
        };
        // Adds no "render" entry, so the screen's list does not show when this export ran.
        host.exportMidiAndBank = [this](CSong&, const std::string& path, CExportProgress*) {
            exported.push_back("midi " + path);
            return 1;
        };
        // The default performance lasts 120 beats of 480 ticks, 57,600 ticks in all. Tests that
        // need another length call Perform again.
        Perform(kMinuteTicks);
    }
    // GoogleTest runs this after a failed assertion too, so a failing test does not pass its
    // settings on to the next.
    void TearDown() override {
        GetPreferences().CopyFrom(savedPrefs);
        if (savedConfig)
            ::setenv("KORVAN_CONFIG_DIR", savedConfig->c_str(), 1);
        else
            ::unsetenv("KORVAN_CONFIG_DIR");
    }

    // A performance of one track playing from tick 0 to `lastTick`.
    void Perform(int32_t lastTick) {
        CSong& song = *mix.Song();
        // Emptied first, so a second call replaces the performance instead of adding to it.
        song.sessionList.Clear();
        song.tempo = 120.0f;
        song.sessionList.Append(std::make_unique<CKorvanEvent>(0, CKorvanEvent::typeTempo, 120.0));
        song.sessionList.Append(
            std::make_unique<CKorvanEvent>(0, CKorvanEvent::typeState, 0, 0x0101));
        // The length comes from this closing event. With 0 it is left out, and the list holds
        // events at tick 0 only, which the command treats as no performance.
        if (lastTick > 0)
            song.sessionList.Append(
                std::make_unique<CKorvanEvent>(lastTick, CKorvanEvent::typeTempo, 0.0));
    }
    // The factory defaults export to the user's export folder.
    std::string ExportFolder() const { return UserExportFolder(); }

    TempFolder temp;
    CPreferences savedPrefs;
    std::optional<std::string> savedConfig;
    std::string prog;
    ExportRunner runner;
    RecordingScreen screen;
    CMixCommands mix;
    CExportCommandHost host;
    std::optional<uint64_t> free = 1000 * kMeg;
    std::vector<std::string> asked, exported;
    uint32_t lastLength = 0;
    CExportInfo lastInfo;
};

// The end of the path decides, and case matters: "take.mix.sf2" goes to the bank export, while
// "take.wav.txt" gives nothing. A dot in a folder name, as in "/x.wav/take", does not count.
TEST(ExportKind, TheExactLowerCaseExtensionPicksTheExport) {
    const struct {
        const char* path;
        ExportKind kind;
    } cases[] = {
        {"/x/take.wav", ExportKind::wave},        {"/x/take.opus", ExportKind::compressed},
        {"/x/take.rm", ExportKind::compressed},   {"/x/take.OPUS", ExportKind::nothing},
        {"/x/take.sf2", ExportKind::midiAndBank}, {"/x/take.mix.sf2", ExportKind::midiAndBank},
        {"/x/take.SF2", ExportKind::nothing},     {"/x/take.Wav", ExportKind::nothing},
        {"/x/take.wave", ExportKind::nothing},    {"/x/take.wav.txt", ExportKind::nothing},
        {"/x/take", ExportKind::nothing},         {"/x/take.", ExportKind::nothing},
        {"/x.wav/take", ExportKind::nothing},     {"", ExportKind::nothing},
    };
    for (const auto& c : cases) EXPECT_EQ(ExportKindOf(c.path), c.kind) << c.path;
}

TEST_F(ExportCommandTest, WithoutAPerformancePastTickZeroMessage52AndNoBox) {
    // Here -1 means a list with no events and 0 a list whose events all lie at tick 0. Both must
    // be refused.
    for (const int32_t last : {-1, 0}) {
        if (last < 0)
            mix.Song()->sessionList.Clear();
        else
            Perform(0);
        // Made anew for each pass, so the single box counted below belongs to this case alone.
        CapturedBoxes boxes;
        EXPECT_EQ(ExportMix(host), 0);
        ASSERT_EQ(boxes.boxes.size(), 1u) << last;
        EXPECT_EQ(boxes.boxes[0].text, LoadStringById(kMsgNoPerformance));
        EXPECT_EQ(boxes.boxes[0].caption, "Korvan Studio Error Message #52");
    }
    // The refusal comes before the Export box is shown, so the user is not asked for a name in
    // vain.
    EXPECT_TRUE(runner.shown.empty());
    EXPECT_TRUE(exported.empty());
}

// A typed extension outranks the chosen type: "take.opus" under the wave type goes to the
// compressed export. The type matters only for a bare name, which takes its extension.
TEST_F(ExportCommandTest, TheChosenNameAndTypeDispatchToTheirExport) {
    const std::string f = ExportFolder();
    const struct {
        int type;
        const char* typed;
        std::string exported;  // "" for nothing
    } cases[] = {
        {kExportWaveType, "take", "wave " + f + "take.wav"},
        {kExportCompressedType, "take", "compressed " + f + "take.opus"},
        {kExportWaveType, "take.opus", "compressed " + f + "take.opus"},
        {kExportWaveType, "take.rm", "compressed " + f + "take.rm"},
        {kExportCompressedType, "take.sf2", "midi " + f + "take.sf2"},
        {kExportCompressedType, "take.SF2", ""},
        {kExportWaveType, "take.WAV", ""},
        {kExportWaveType, "take.txt", ""},
    };
    for (const auto& c : cases) {
        exported.clear();
        screen.calls.clear();
        runner.exportBoxes.push_back(Choose(c.type, c.typed));
        // The result is 1 even where nothing is exported, as with "take.txt", so it does not tell
        // the caller that a file was written.
        EXPECT_EQ(ExportMix(host), 1) << c.typed;
        EXPECT_EQ(exported, c.exported.empty() ? std::vector<std::string>{}
                                               : std::vector<std::string>{c.exported})
            << c.typed;
        // The mix name comes back on the title line whatever was exported.
        ASSERT_FALSE(screen.calls.empty()) << c.typed;
        EXPECT_EQ(screen.calls.back(), "name") << c.typed;
        EXPECT_EQ(mix.fileDialogOpen, 0);
    }
    // The box starts in the export folder with the mix title without its
    // extension, so the type's own is added.
    ASSERT_FALSE(runner.offeredNames.empty());
    EXPECT_EQ(runner.offeredNames[0], "demo");
    EXPECT_EQ(runner.offeredFolders[0], f);
}

TEST_F(ExportCommandTest, CancelExportsNothing) {
    runner.exportBoxes.push_back([](CExportBoxModel& m) { m.Cancel(); });
    EXPECT_EQ(ExportMix(host), 0);
    EXPECT_TRUE(exported.empty());
    // A cancel returns before the screen is told anything, so not even the title line is
    // refreshed.
    EXPECT_TRUE(screen.calls.empty());
    EXPECT_EQ(mix.fileDialogOpen, 0);
}

// The need is 60 seconds x 44,100 frames x 4 bytes for 16-bit stereo = 10,584,000 bytes.
TEST_F(ExportCommandTest, TooLittleFreeSpaceRefusesTheWaveWithMessage91) {
    // A minute needs 10,584,000 bytes: about 10.0 Meg, more than 10 Meg.
    EXPECT_EQ(ExportBytesNeeded(*mix.Song()), 10584000u);
    // Both figures are cut down and not rounded: 10,584,000 / 1,048,576 is 10.09, shown as 10.0.
    // This is why need and free space read the same in this refusal.
    const std::string refusal = FormatStringById(kMsgExportSpace, 10.0, 10.0);
    ASSERT_NE(refusal.find("about 10.0 Meg but you only have 10.0 Meg"), std::string::npos);
    // The steps depend on their order, since a failed query reuses the last answer. The third step
    // still counts 10,584,000 bytes from the second and exports; the fifth counts the 3 Meg of the
    // fourth and is refused. Free space exactly equal to the need is enough.
    const struct {
        std::optional<uint64_t> free;
        bool exports;
        std::string shown;  // "" for no box
    } steps[] = {
        {10 * kMeg, false, refusal},
        {10584000, true, ""},
        // A query that fails counts what the last one that answered said.
        {std::nullopt, true, ""},
        {3 * kMeg + 5, false, FormatStringById(kMsgExportSpace, 10.0, 3.0)},
        {std::nullopt, false, FormatStringById(kMsgExportSpace, 10.0, 3.0)},
        {0, false, FormatStringById(kMsgExportSpace, 10.0, 0.0)},
    };
    int n = 0;
    for (const auto& s : steps) {
        free = s.free;
        exported.clear();
        screen.calls.clear();
        asked.clear();
        runner.exportBoxes.push_back(Choose(kExportWaveType, "take"));
        CapturedBoxes boxes;
        EXPECT_EQ(ExportMix(host), s.exports ? 1 : 0) << n;
        // The folder asked about is the one the file goes to, and it is asked once for each
        // export.
        EXPECT_EQ(asked, std::vector<std::string>{ExportFolder()}) << n;
        EXPECT_EQ(exported.size(), s.exports ? 1u : 0u) << n;
        if (s.shown.empty()) {
            EXPECT_TRUE(boxes.boxes.empty()) << n;
            // The busy state has to end before the mix name is shown again, and the rendering has
            // to fall inside it.
            EXPECT_EQ(screen.calls, (std::vector<std::string>{"start Exporting Wave File...",
                                                              "render", "end", "name"}))
                << n;
        } else {
            ASSERT_EQ(boxes.boxes.size(), 1u) << n;
            EXPECT_EQ(boxes.boxes[0].text, s.shown) << n;
            EXPECT_EQ(boxes.boxes[0].caption, "Korvan Zeduzu RI") << n;
            // Refused before the busy state: the page was never touched.
            EXPECT_TRUE(screen.calls.empty()) << n;
        }
        EXPECT_EQ(mix.fileDialogOpen, 0) << n;
        ++n;
    }
}

TEST_F(ExportCommandTest, AuthorAndCopyrightTypedForTheCompressedTypeAreOfferedAgain) {
    runner.exportBoxes.push_back([](CExportBoxModel& m) {
        m.SetAuthor("Ada Lovelace");
        m.SetCopyright("(c) 2027 Ada");
        m.SetTitle("First take");
        m.SetAllowSaveToDisk(true);
        m.SetFileNameText("take");
        m.Accept();
    });
    // Typed under the wave type they are not kept.
    runner.exportBoxes.push_back([](CExportBoxModel& m) {
        m.SetAuthor("Somebody Else");
        // Choose only builds a step, so the second pair of brackets runs it on this box, after the
        // author has been typed.
        Choose(kExportWaveType, "take")(m);
    });
    runner.exportBoxes.push_back([](CExportBoxModel& m) { m.Cancel(); });
    ASSERT_EQ(ExportMix(host), 1);
    ASSERT_EQ(ExportMix(host), 1);
    ASSERT_EQ(ExportMix(host), 0);
    ASSERT_EQ(runner.offeredAuthors.size(), 3u);
    EXPECT_EQ(runner.offeredAuthors[0], "Korvan User");
    EXPECT_EQ(runner.offeredCopyrights[0], "Unknown");
    // Opening 1 follows the compressed export and opening 2 the wave export. Both offer the same
    // author, so the name typed in between was not stored.
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(runner.offeredAuthors[i], "Ada Lovelace");
        EXPECT_EQ(runner.offeredCopyrights[i], "(c) 2027 Ada");
    }
    // Read from the store itself, as a restart would.
    EXPECT_EQ(ReadRegistryString("User Info", "Author", ""), "Ada Lovelace");
    // The compressed export got the panel's record and the performance's length.
    EXPECT_STREQ(lastInfo.title, "First take");
    EXPECT_STREQ(lastInfo.author, "Ada Lovelace");
    // Only this permission was ticked, so the other two have to stay 0 in the record.
    EXPECT_EQ(lastInfo.allowSaveToDisk, 1);
    EXPECT_EQ(lastInfo.allowPerfectPlay, 0);
    EXPECT_EQ(lastInfo.allowMobilePlay, 0);
    // The length is passed in ticks, 57,600 here. It still stems from the first export, since the
    // wave export does not touch these fields.
    EXPECT_EQ(lastLength, uint32_t(kMinuteTicks));
}

TEST_F(ExportCommandTest, TheBoxOffersTheEncodersSettingsWithTheDefaultSelected) {
    runner.exportBoxes.push_back([](CExportBoxModel& m) {
        // A list that just collects names, so the encoder's own entries can be compared with those
        // the box offers.
        struct CList : CChoiceList {
            void Clear() override { names.clear(); }
            bool Add(const std::string& t) override {
                names.push_back(t);
                return true;
            }
            std::vector<std::string> names;
        } list;
        // Returns the index of the default entry. Asking the encoder for names and default keeps
        // the test independent of which settings it has.
        const int first = FillCompressionList(list);
        EXPECT_EQ(m.CompressionNames(), list.names);
        EXPECT_EQ(m.CompressionIndex(), first);
        EXPECT_EQ(m.Description(), CompressionDescription(first));
        EXPECT_FALSE(m.Description().empty());
        EXPECT_TRUE(m.ShowsCompressedGroup());
        m.ChooseFilter(kExportWaveType);
        EXPECT_FALSE(m.ShowsCompressedGroup());
        // The box rounds to one decimal, so the same 10,584,000 bytes appear as 10.1 here and as
        // 10.0 in the refusal message.
        EXPECT_EQ(m.InformationText(), "16-bit stereo 44,100 Hz wave file of about 10.1 Meg");
        m.Cancel();
    });
    EXPECT_EQ(ExportMix(host), 0);
}

TEST(ExportBox, FieldsAreKeptWithinTheRecordAndTheListsBounds) {
    CExportBoxSetup setup;
    setup.firstName = "take";
    setup.compressionNames = {"low", "middle", "high"};
    setup.defaultCompression = 7;  // outside the list: the first entry
    setup.describe = [](int i) { return "setting " + std::to_string(i); };
    CExportBoxModel box(setup);
    EXPECT_EQ(box.CompressionIndex(), 0);
    EXPECT_EQ(box.Description(), "setting 0");
    // No title was given in the setup, so the box starts with the offered file name as the title.
    EXPECT_EQ(box.Title(), "take");
    // The list has three entries, so 3 is the first index past its end. Wrong choices leave the
    // selection where it was.
    for (const int wrong : {-1, 3, 100}) {
        box.ChooseCompression(wrong);
        EXPECT_EQ(box.CompressionIndex(), 0) << wrong;
    }
    box.ChooseCompression(2);
    EXPECT_EQ(box.Description(), "setting 2");

    // 255 bytes at most, and never half a character: "é" is two bytes.
    const struct {
        std::string typed;
        size_t kept;
    } texts[] = {
        {std::string(255, 'a'), 255},
        {std::string(256, 'a'), 255},
        {std::string(4000, 'a'), 255},
        {std::string(254, 'a') + "\xC3\xA9", 254},
        {std::string(253, 'a') + "\xC3\xA9", 255},
        {"", 0},
    };
    // With 254 letters the two-byte "é" makes 256 bytes. A cut at 255 would split it, so the whole
    // character goes and 254 bytes stay. After 253 letters it ends exactly at 255 and is kept.
    for (const auto& t : texts) {
        box.SetTitle(t.typed);
        box.SetAuthor(t.typed);
        box.SetCopyright(t.typed);
        EXPECT_EQ(box.Title().size(), t.kept);
        EXPECT_EQ(box.Author(), box.Title());
        EXPECT_EQ(box.Copyright(), box.Title());
        const CExportInfo info = box.Record();
        // Building a string from the record's field stops at the first zero byte, so equality also
        // shows that a full 255-byte text is still terminated.
        EXPECT_EQ(std::string(info.title), box.Title());
        EXPECT_EQ(std::string(info.copyright), box.Title());
        EXPECT_EQ(info.compressionIndex, 2);
    }
}

// An extension that is already there is kept, even one with no export behind it: "take.tar" stays
// as typed and does not become "take.tar.opus".
TEST(ExportBox, ANameWithoutExtensionTakesTheChosenTypes) {
    TempFolder temp;
    const struct {
        int type;
        const char* typed;
        const char* chosen;
    } cases[] = {
        {kExportCompressedType, "take", "take.opus"},
        {kExportWaveType, "take", "take.wav"},
        {kExportWaveType, "take.sf2", "take.sf2"},
        {kExportCompressedType, "take.tar", "take.tar"},
    };
    for (const auto& c : cases) {
        CExportBoxSetup setup;
        setup.firstFolder = temp.Folder();
        CExportBoxModel box(setup);
        box.ChooseFilter(c.type);
        box.SetFileNameText(c.typed);
        box.Accept();
        ASSERT_TRUE(box.IsDone()) << c.typed;
        // The chosen path is the starting folder followed by the completed name, because the typed
        // text named no folder of its own.
        EXPECT_EQ(box.ChosenPath(), temp.Folder() + c.chosen);
    }
}

}  // namespace
}  // namespace korvan
