// The program's texts name what it does: the compressed export writes Ogg
// Opus, so no message, tooltip or help box speaks of another format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Mains/first_run_help.h"
#include "platform/string_table.h"

namespace korvan {
namespace {

TEST(Texts, NoneNamesAFormatTheExportDoesNotWrite) {
    std::vector<std::string> texts = {WelcomeHelpText(), PlayAndRecordHelpText(), TipsHelpText(),
                                      ExportHelpText()};
    for (int id = 0; id < 1000; ++id) texts.push_back(LoadStringById(id));
    int opus = 0;
    for (const std::string& text : texts) {
        EXPECT_EQ(text.find("RealAudio"), std::string::npos) << text;
        EXPECT_EQ(text.find("Real Audio"), std::string::npos) << text;
        opus += text.find("Ogg Opus") != std::string::npos;
    }
    // The export button's tooltip, its progress and the export help say it.
    EXPECT_GE(opus, 3);
}

}  // namespace
}  // namespace korvan
