# Outside libraries, found through pkg-config; the setup script installs them.
pkg_check_modules(SOX REQUIRED IMPORTED_TARGET sox)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(OPUSENC REQUIRED IMPORTED_TARGET libopusenc opus)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)

set(KORVAN_PLATFORM_LIBS PkgConfig::SDL2 PkgConfig::OPUSENC)
set(KORVAN_AUDIO_LIBS PkgConfig::SOX PkgConfig::FFTW3F)
