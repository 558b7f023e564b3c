#!/usr/bin/env bash
# Installs everything, builds with the sanitizers, starts the stand-ins and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install.sh
BUILD_DIR=${RT_TEST_BUILD_DIR:-build-test}
bash scripts/build.sh "$BUILD_DIR" -DRT_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
bash scripts/standins.sh start "$BUILD_DIR"
. scripts/env.sh
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
# Every test database of this run carries this tag; the run sweeps only its own.
export RT_TEST_RUN=${RT_TEST_RUN:-r$(date +%s)$$}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
set +e
LOG="$BUILD_DIR/ctest.log"
(cd "$BUILD_DIR" && ctest --output-on-failure -j "${RT_TEST_JOBS:-$(( $(nproc) > 8 ? $(nproc) : 8 ))}" --timeout 900) 2>&1 |
  tee "$LOG"
rc=${PIPESTATUS[0]}
# A proof that skipped itself (exit 77) proved nothing: the run fails.
if grep -q -E '\*\*\*Skipped|Not Run' "$LOG"; then
  echo "test.sh: skipped tests count as failures:"
  grep -E '\*\*\*Skipped|Not Run' "$LOG"
  [ "$rc" -ne 0 ] || rc=1
fi
# What a killed test program of this run left behind (never another run's files).
for f in "$RT_FB_DATA_DIR"/rt_t_"$RT_TEST_RUN"_*.fdb; do
  [ -e "$f" ] || continue
  printf "CONNECT '%s:%s';\nDROP DATABASE;\n" "$RT_FB_HOST" "$f" | timeout 60 isql-fb -q >/dev/null 2>&1 || true
done
set -e
bash scripts/standins.sh stop "$BUILD_DIR" || true
exit $rc
