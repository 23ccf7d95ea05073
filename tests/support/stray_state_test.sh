#!/bin/sh
# Runs the state check on the stray fixture's object: it must fail, naming both strays and
# neither the record nor the constants.
#   stray_state_test.sh CHECK_SCRIPT FIXTURE_OBJECT...
check="$1"
shift
out="$("$check" "$@" 2>&1)"
code=$?
printf '%s\n' "$out"
[ "$code" -eq 1 ] || { echo "expected exit 1, got $code"; exit 1; }
for stray in 'sf::fixture::leftover$' 'sf::fixture::scratch$'; do
  printf '%s\n' "$out" | grep -q "$stray" || { echo "not reported: $stray"; exit 1; }
done
if printf '%s\n' "$out" | grep -qE 'fixture::(state|kTable|kNames)'; then
  echo "reported what is allowed"
  exit 1
fi
