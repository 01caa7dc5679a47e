// The korvan program: for now its version and usage.
#include <cstdio>
#include <cstring>

namespace {
void PrintUsage() {
    std::printf(
        "Korvan Studio %s - live loop-remixing studio\n"
        "\n"
        "usage: korvan [MIX]            start the studio (on the demo mix)\n"
        "       korvan --version        print the version\n"
        "       korvan --help           print this text\n",
        KORVAN_VERSION);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("korvan %s\n", KORVAN_VERSION);
        return 0;
    }
    PrintUsage();
    return 0;
}
