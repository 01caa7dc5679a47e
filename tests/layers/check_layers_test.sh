#!/usr/bin/env bash
# The layer check against small trees of one file each: every include it must
# refuse, and the ones next to them it must let through.
# Usage: check_layers_test.sh CHECK_SCRIPT
set -uo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# file | the include line | 1 when the check must fail
cases=(
  'Engine/song.cpp|#include "ui/song_ui.h"|1'
  'Engine/song.h|#include "Mains/korvan_app.h"|1'
  'Engine/song.cpp|#include "../ui/song_ui.h"|1'
  'Engine/song.cpp|  #  include <SDL.h>|1'
  'Engine/song.cpp|#include <SDL2/SDL_audio.h>|1'
  'Engine/song.cpp|#include "imgui.h"|1'
  'Engine/song.cpp|#include <imgui/imgui.h>|1'
  'Engine/audio/lfo.cpp|#include "Engine/song.h"|1'
  'Engine/audio/lfo.cpp|#include "../song.h"|1'
  'Engine/audio/lfo.cpp|#include <SDL_ttf.h>|1'
  'platform/mixer.cpp|#include "Engine/song.h"|1'
  'platform/mixer.h|#include "ui/graphic.h"|1'
  'ui/song_ui.cpp|#include "Mains/studio_shell.h"|1'
  'ui/song_ui.cpp|#include <SDL.h>|1'
  'ui/song_ui.cpp|#include "backends/imgui_impl_sdlrenderer.h"|1'
  'Engine/song.cpp|#include "Engine/audio/lfo.h"|0'
  'Engine/song.cpp|// #include "ui/song_ui.h" once drew here|0'
  'Engine/song.cpp|#include <sdl_like_name.h>|0'
  'Engine/audio/lfo.cpp|#include "Engine/audio/smoother.h"|0'
  'Engine/audio/lfo.cpp|#include "platform/file.h"|0'
  'ui/song_ui.cpp|#include "Engine/song.h"|0'
  'platform/mixer.cpp|#include <SDL.h>|0'
  'platform/dialog_host.cpp|#include "imgui_impl_sdlrenderer.h"|0'
  'Mains/main_loop.cpp|#include <SDL.h>|0'
  'Mains/main_loop.cpp|#include "ui/song_ui.h"|0'
)

failures=0
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r file line wantFail <<<"$c"
  n=$((n + 1))
  tree=$work/$n
  mkdir -p "$tree/$(dirname "$file")"
  printf '%s\n' "$line" >"$tree/$file"
  if bash "$check" "$tree" >/dev/null 2>"$tree.err"; then failed=0; else failed=1; fi
  if [ "$failed" != "$wantFail" ]; then
    echo "FAIL: $file with '$line': check $([ "$failed" = 1 ] && echo refused || echo passed) it" >&2
    cat "$tree.err" >&2
    failures=$((failures + 1))
  elif [ "$failed" = 1 ] && ! grep -q "^$file:1: " "$tree.err"; then
    echo "FAIL: $file with '$line': the report does not name the file and line" >&2
    cat "$tree.err" >&2
    failures=$((failures + 1))
  fi
done
[ $failures -eq 0 ] && echo "check_layers_test: ${#cases[@]} cases agree"
exit $((failures != 0))
