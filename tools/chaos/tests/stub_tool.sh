#!/bin/sh
# Stands in for tc, iptables and ip in the program tests: records each call
# (the name and its arguments, separated by the unit separator, one line per
# call) and answers as the environment says.
name=${0##*/}
{ printf '%s' "$name"; for a in "$@"; do printf '\037%s' "$a"; done; printf '\n'; } >>"$STUB_DIR/calls"
if [ "$1" = "-S" ] && [ -f "$STUB_DIR/$name-list-$2" ]; then /bin/cat "$STUB_DIR/$name-list-$2"; fi
joined=" $* "
if [ -n "$STUB_KILL_MATCH" ]; then
  case "$joined" in *"$STUB_KILL_MATCH"*) kill -9 $$ ;; esac
fi
if [ -n "$STUB_FAIL_MATCH" ]; then
  case "$joined" in *"$STUB_FAIL_MATCH"*)
    printf '%s' "$STUB_FAIL_STDERR" >&2
    exit "${STUB_FAIL_STATUS:-1}"
    ;;
  esac
fi
exit 0
