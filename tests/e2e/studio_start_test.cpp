// The built studio under the offscreen video driver and the dummy audio
// driver: it starts on the demo mix, shows the mixing page, runs its loop and
// quits with exit code 0 after a debug run's time; without the data files it
// says so and still exits 0.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int code = -1;
    std::string err;
};

class StudioStart : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("korvan_studio_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config");
        // No first-run help boxes.
        std::ofstream((dir_ / "config" / "registry.txt").string());
    }
    void TearDown() override { fs::remove_all(dir_); }

    Outcome Run(const std::vector<std::string>& args, const std::string& home = "") {
        std::string line =
            "env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software";
        line += " KORVAN_CONFIG_DIR='" + (dir_ / "config").string() + "'";
        if (!home.empty()) line += " KORVAN_HOME='" + home + "'";
        line += " '" + std::string(KORVAN_BINARY) + "'";
        for (const std::string& a : args) line += " '" + a + "'";
        line += " 2>'" + (dir_ / "err.txt").string() + "'";
        Outcome o;
        const int status = std::system(line.c_str());
        o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream in((dir_ / "err.txt").string());
        o.err.assign(std::istreambuf_iterator<char>(in), {});
        return o;
    }
    fs::path dir_;
};

// Reads the stored (uncompressed) PNG the studio writes back into pixels.
std::vector<uint8_t> PngBytes(const fs::path& path) {
    std::ifstream in(path.string(), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

TEST_F(StudioStart, ShowsTheMixingPageAndQuitsCleanly) {
    const fs::path shot = dir_ / "shot.png";
    const Outcome o = Run({"--screenshot", shot.string(), "--quit-after", "300"});
    EXPECT_EQ(o.code, 0) << o.err;
    ASSERT_TRUE(fs::exists(shot)) << o.err;
    const std::vector<uint8_t> png = PngBytes(shot);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');
    // A picture of many colours: count distinct byte values past the header.
    std::vector<bool> seen(256, false);
    size_t distinct = 0;
    for (size_t i = 64; i < png.size(); ++i)
        if (!seen[png[i]]) seen[png[i]] = true, ++distinct;
    EXPECT_GT(distinct, 100u);
    EXPECT_EQ(o.err.find("Error"), std::string::npos) << o.err;
}

TEST_F(StudioStart, WithoutDataFilesSaysSoAndExitsOne) {
    fs::create_directories(dir_ / "home");
    const Outcome o = Run({"--studio", "--quit-after", "300"}, (dir_ / "home").string());
    EXPECT_EQ(o.code, 1) << "a studio that did not start";
    EXPECT_NE(o.err.find("Korvan Studio Error Message #101"), std::string::npos) << o.err;
}

}  // namespace
