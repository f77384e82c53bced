set -euo pipefail
source scripts/display.sh
start_display
cmake -S . -B build-debian13 -G Ninja -DZANTIV_BUILD_TESTS=ON -DZANTIV_WERROR=ON -DZANTIV_BUILD_BENCH=ON -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build build-debian13 -j2 2>&1 | tail -1
for i in $(seq 1 ${N:-6}); do
  ./build-debian13/bin/player_desktop_test --gtest_filter='*ThePagesFullScreen*' > /src/tmp-d13-$i.log 2>&1 || true
  grep -E "OK \]|FAILED  \]" /src/tmp-d13-$i.log | head -1
done
