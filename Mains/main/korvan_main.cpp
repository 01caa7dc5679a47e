// The korvan program: the studio and its command-line tools.
#include "Mains/command_line.h"

int main(int argc, char** argv) {
    korvan::SetProgramVersion(KORVAN_VERSION);
    return korvan::RunCommandLine(argc, argv);
}
