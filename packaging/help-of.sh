#!/bin/sh
# Stands in for a program when help2man asks it for --help and --version: the
# help of a program with subcommands is followed by each subcommand's own help
# (and each of theirs), so its manual page lists every option the program has
# today, and the version line names the program within the package.
# Usage: help-of.sh PROGRAM --help|--version
prog=$1
name=$(basename "$prog")
case "$2" in
  --version) "$prog" --version | sed "1s/^zepra /$name (zepra) /"; exit ;;
esac
"$prog" --help || exit 1
# The subcommands listed in a help text.
subs() { sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }'; }
# One subcommand's help without the program's footer, then its own subcommands' (zepractl log start ...).
help_of() {
  echo
  echo "Subcommand $*:"
  "$prog" "$@" --help | sed -e '/^Exit status/,$d' -e '/^\(Options\|Positionals\):$/d' -e 's/^Usage:/\nUsage:/'
  "$prog" "$@" --help | subs | while read -r sub; do help_of "$@" "$sub"; done
}
"$prog" --help | subs | while read -r sub; do help_of "$sub"; done
