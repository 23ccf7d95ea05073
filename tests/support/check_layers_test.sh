#!/bin/sh
# Runs the layer check on a copy of the source tree with forbidden includes planted in it: a
# host header in a stage, the app in the machine, a stage in a host and SDL in the show. The
# check must fail and name each one, and pass on the copy before they are planted.
#   check_layers_test.sh CHECK_SCRIPT SRC_DIR
check="$1"
src="$2"
tmp="$(mktemp -d)" || exit 1
trap 'rm -rf "$tmp"' EXIT
cp -R "$src" "$tmp/src"
"$check" "$tmp/src" >/dev/null || { echo "the unchanged copy fails the check"; exit 1; }
echo '#include "hosts/headless/headless_host.h"' >>"$tmp/src/effects/fire.cpp"
echo '#include "app/options.h"' >>"$tmp/src/machine/machine.cpp"
echo '#include "effects/fire.h"' >>"$tmp/src/hosts/headless/headless_host.cpp"
echo '#include <SDL.h>' >>"$tmp/src/scenes/skull.cpp"
out="$("$check" "$tmp/src" 2>&1)"
code=$?
printf '%s\n' "$out"
[ "$code" -eq 1 ] || { echo "expected exit 1, got $code"; exit 1; }
for planted in 'effects/fire.cpp:.*hosts/headless/headless_host.h' 'machine/machine.cpp:.*app/options.h' \
  'hosts/headless/headless_host.cpp:.*effects/fire.h' 'scenes/skull.cpp:.*<SDL.h>' '4 forbidden'; do
  printf '%s\n' "$out" | grep -q "$planted" || { echo "not reported: $planted"; exit 1; }
done
