#!/bin/bash
# The bash completion of sjisconv: every long option that `sjisconv --help`
# lists is offered after "--", prefixes complete, and a file is offered
# after -o. Uses bash-completion where it is installed, else the two of its
# helpers that the completion calls, in their plainest form.
# Usage: completion.sh SJISCONV COMPLETION_FILE
set -u
sjisconv=$1 completion=$2
status=0
fail() { echo "FAIL: $*"; status=1; }

if [[ -r /usr/share/bash-completion/bash_completion ]]; then
  source /usr/share/bash-completion/bash_completion
else
  _init_completion() {
    cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    words=("${COMP_WORDS[@]}") cword=$COMP_CWORD split=false
  }
  _filedir() { mapfile -t COMPREPLY < <(compgen -f -- "$cur"); }
fi
compopt() { :; }  # only meaningful while bash itself completes
source "$completion"

# Completes the words given (the last one is being typed); prints COMPREPLY.
complete_words() {
  COMP_WORDS=(sjisconv "$@") COMP_CWORD=$#
  COMP_LINE="${COMP_WORDS[*]}" COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _sjisconv sjisconv "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}"
}

offered=$(complete_words --)
for option in $("$sjisconv" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
  grep -qxE -- "$option=?" <<<"$offered" || fail "-- does not offer $option (offers: $offered)"
done
[[ $(complete_words --rep) == --report ]] || fail "--rep gives: $(complete_words --rep)"
[[ $(complete_words --ou) == --output= ]] || fail "--ou gives: $(complete_words --ou)"
# The values of the options that take a word from a list.
[[ $(complete_words --from e) == euc-jp ]] || fail "--from e gives: $(complete_words --from e)"
[[ $(complete_words --to u) == utf-8 ]] || fail "--to u gives: $(complete_words --to u)"
[[ $(complete_words --eol l) == lf ]] || fail "--eol l gives: $(complete_words --eol l)"

dir=$(mktemp -d) && trap 'rm -rf "$dir"' EXIT
touch "$dir/notes.txt"
[[ $(complete_words -o "$dir/no") == "$dir/notes.txt" ]] || fail "-o $dir/no gives: $(complete_words -o "$dir/no")"
exit $status
