#!/usr/bin/env bash
# Configures and builds. Usage: scripts/build.sh [BUILD_DIR] [extra cmake args...]
# RT_JOBS: parallel jobs (default: the number of cores); RT_BUILD_TARGETS:
# only these targets (default: all).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}; shift || true
JOBS=${RT_JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" "$@" >/dev/null
if [ -n "${RT_BUILD_TARGETS:-}" ]; then
  # shellcheck disable=SC2086
  cmake --build "$BUILD_DIR" -j "$JOBS" --target $RT_BUILD_TARGETS
else
  cmake --build "$BUILD_DIR" -j "$JOBS"
fi
