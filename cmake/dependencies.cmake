# Outside libraries, found through pkg-config; the setup script installs them.
pkg_check_modules(SOX REQUIRED IMPORTED_TARGET sox)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(OPUSENC REQUIRED IMPORTED_TARGET libopusenc opus)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(SDL2TTF REQUIRED IMPORTED_TARGET SDL2_ttf)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
# MIDI controllers: the ALSA sequencer.
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
# JACK: the professional output driver and JACK MIDI.
pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack)

# The dialog host draws through SDL's renderer; its back end ships as source.
set(IMGUI_SDLRENDERER_SOURCE
    /usr/share/doc/libimgui-dev/examples/backends/imgui_impl_sdlrenderer.cpp)
set(IMGUI_BACKENDS_DIR /usr/include/imgui/backends)

# The window, the text and the dialogs: private to the platform library.
set(KORVAN_SCREEN_LIBS PkgConfig::SDL2 PkgConfig::SDL2TTF PkgConfig::IMGUI)
# The low-latency driver's JACK client: private to the platform library.
set(KORVAN_JACK_LIBS PkgConfig::JACK)
# The few shell files that drive SDL's events and draw dialogs with Dear ImGui.
set(KORVAN_SHELL_LIBS PkgConfig::SDL2 PkgConfig::IMGUI)
set(KORVAN_PLATFORM_LIBS PkgConfig::FONTCONFIG PkgConfig::OPUSENC)
# The MIDI inputs: private to the platform library.
set(KORVAN_MIDI_LIBS PkgConfig::ALSA PkgConfig::JACK)
set(KORVAN_AUDIO_LIBS PkgConfig::SOX PkgConfig::FFTW3F)
