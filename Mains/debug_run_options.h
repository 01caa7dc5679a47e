// Debug options of a studio run, for screenshots and timings without input:
// `--page mixing|help|menu|exit|studio` shows that page once the first mix
// is up, `--play` starts the mix's recorded performance, and the
// KORVAN_NO_SPLASH_HOLD=1 setting skips the splash hold. User-interface
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvan {

class CKorvanApp;

struct CDebugRunOptions {
    std::string page;  // "" leaves the page the start-up draws
    bool play = false;
    bool applied = false;
};

// The options of this run.
CDebugRunOptions& DebugRunOptions();

bool IsDebugRunOption(const std::string& argument);
// Takes the option at args[i] (and its value, moving i past it); false when
// it is not one of these or its value is unknown.
bool ParseDebugRunOption(const std::vector<std::string>& args, size_t& i);

// Called from each idle step: once the first mix is up, shows the page asked
// for and starts the performance. Does nothing afterwards.
void ApplyDebugRunOptions(CKorvanApp& app);

// The splash wait of this run: one that returns at once when
// KORVAN_NO_SPLASH_HOLD is 1, else null (the normal hold).
std::function<void(uint32_t ms)> DebugSplashWait();

}  // namespace korvan
