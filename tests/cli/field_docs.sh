#!/usr/bin/env bash
# The manual page's FIELDS section and the shell completions list exactly
# the fields set has an option for (one per row of the field table), and
# the options that name fields, frames and items.
set -euo pipefail
source "$(dirname "$0")/lib/scratch.bash" "$1"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
man="$source_dir/resources/man/quenlar-cli.1.in"
bashc="$source_dir/resources/completion/quenlar-cli.bash"
zshc="$source_dir/resources/completion/_quenlar-cli"

# The fields' options, in the program's order.
fields=$("$cli" set --help | grep -oE -- '^  --[a-z0-9_-]+' | sed 's/^  //' | grep -vxE -- '--(field|remove-field|dry-run|help)')
[ "$(wc -l <<<"$fields")" -ge 39 ] || fail "set has only $(wc -l <<<"$fields") field options: $fields"
sorted=$(sort <<<"$fields")

same() {  # same <what> <options found>
  local found
  found=$(sort -u <<<"$2")
  [ "$found" = "$sorted" ] || fail "$1 differs from the fields of set:
$(diff <(echo "$sorted") <(echo "$found") || true)"
}
# The heading lines of the section's entries: the line after each ".TP".
same "the manual page's FIELDS" "$(sed -n '/^\.SH FIELDS/,/^\.SH /p' "$man" | awk 'tp {print} {tp = /^\.TP/}' | grep -oE '\\-\\-[a-z0-9_]+' | sed 's/\\-/-/g')"
same "the bash completion's field_opts" \
  "$(sed -n "/local field_opts='/,/'\$/p" "$bashc" | grep -oE -- '--[a-z0-9_]+')"
same "the zsh completion's fields" "$(sed -n '/^fields=(/,/^)/p' "$zshc" | grep -oE -- "'\*--[a-z0-9_]+" | tr -d "'*")"
for o in --field --remove-field; do
  grep -qF -- "$(sed 's/-/\\-/g' <<<"$o")" "$man" && grep -qF -- "$o" "$bashc" && grep -qF -- "$o" "$zshc" \
    || fail "$o is missing from the manual page or a completion"
done
grep -q '^\.B show \\fR\[\\fB\\-\\-all' "$man" && grep -qF "show) opts+=' --all'" "$bashc" && grep -qF -- "--all[" "$zshc" \
  || fail "show --all is missing from the manual page or a completion"
echo "field docs: ok"
