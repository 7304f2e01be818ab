#!/bin/sh
# Runs a test on a virtual X display with Mesa's software OpenGL, so that shader effects render
# as on a desktop. Without Xvfb the test runs on the offscreen platform instead.
set -u

if ! command -v Xvfb >/dev/null 2>&1; then
    echo "run-under-display: no Xvfb, using the offscreen platform" >&2
    exec "$@"
fi

# The screen's size and depth; a test of large windows or a scale factor asks for more.
screen=${VENDREL_TEST_SCREEN:-1280x720x24}

scratch=$(mktemp -d)
# Xvfb picks a free display itself and writes its number into fd 3: no race between tests.
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
server=$!
tries=0
while [ ! -s "$scratch/display" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ] || ! kill -0 $server 2>/dev/null; then
        echo "run-under-display: Xvfb did not start, using the offscreen platform" >&2
        cat "$scratch/xvfb.log" >&2
        kill $server 2>/dev/null
        rm -rf "$scratch"
        exec "$@"
    fi
    sleep 0.1
done
display=$(cat "$scratch/display")

# libxkbcommon reads past a string end in strndup on some keymaps; not ours to find.
ASAN_OPTIONS="${ASAN_OPTIONS:-}:intercept_strndup=0" \
    DISPLAY=":$display" QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 "$@"
status=$?

kill $server 2>/dev/null
wait $server 2>/dev/null
rm -rf "$scratch"
exit $status
