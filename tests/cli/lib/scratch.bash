# Sourced by the command-line tests: the program under test ($1 of the
# script) as $cli, a scratch folder $dir removed at exit with the user's
# configuration, state (the change journal) and home inside it, fail, and
# audio FILE, which writes three frames of MPEG audio.
cli="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/state" HOME="$dir"
audio() { for _ in 1 2 3; do printf '\xff\xfb\x90\x44'; head -c 413 /dev/zero; done > "$1"; }
