# Outside libraries, found through pkg-config; the setup script installs them.
pkg_check_modules(SOX REQUIRED IMPORTED_TARGET sox)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)

set(KORVAN_PLATFORM_LIBS PkgConfig::SDL2)
set(KORVAN_AUDIO_LIBS PkgConfig::SOX PkgConfig::FFTW3F)
