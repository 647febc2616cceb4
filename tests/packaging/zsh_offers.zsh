# Completes command lines in an interactive zsh on a pseudo-terminal and
# prints, for each, what the completion offered: "offer: " lines with the
# words and "hint: " lines with the messages shown. Whatever the shell wrote
# on its standard error (a completion that does not load, a failing function)
# is printed as "error: " lines.
# The shell runs in the current folder, the completion's folder first in its
# function path.
# Usage: zsh -f zsh_offers.zsh COMPLETION_DIR LINE...
zmodload zsh/zpty || exit 2
completion_dir=${1:A}
shift
work=$(mktemp -d)

# Loaded by the shell under test: records every match and message that the
# completion system is handed, and an end mark once a completion is over.
cat >$work/capture.zsh <<'CAPTURE'
compadd() {
  # Calls that only compute matches into arrays are not offers.
  if [[ " ${@[1,(i)(-|--)]} " == *" "-[OAD]" "* ]]; then
    builtin compadd "$@"
    return
  fi
  local -a hits
  local -A opt
  zparseopts -E -A opt P: p: S: x: X:
  [[ -n ${opt[-x]} ]] && print -r -- "hint: ${opt[-x]}" >>$CAPTURE_FILE
  builtin compadd -A hits "$@"
  local hit
  for hit in $hits; do
    print -r -- "offer: ${IPREFIX}${opt[-P]}${opt[-p]}${hit}${opt[-S]}" >>$CAPTURE_FILE
  done
  builtin compadd "$@"
}
capture_complete() {
  zle complete-word
  print -r -- "end" >>$CAPTURE_FILE
}
zle -N capture_complete
bindkey '^I' capture_complete
zstyle ':completion:*' format '%d'
zstyle ':completion:*' list-prompt ''
LISTMAX=10000
CAPTURE

for line in "$@"; do
  export CAPTURE_FILE=$work/offers
  : >$CAPTURE_FILE
  zpty shell "HOME=${(q)work} exec zsh -f -i 2>${(q)work}/errors"
  zpty -w shell "PS1='' PS2=''; fpath=(${(q)completion_dir} \$fpath); autoload -Uz compinit && compinit -u -d ${(q)work}/zcompdump; source ${(q)work}/capture.zsh"
  zpty -w -n shell "$line"$'\t'
  # The shell appends "end" once the completion is over; 10 s at most.
  for ((i = 0; i < 200; i++)); do
    [[ -s $CAPTURE_FILE && $(<$CAPTURE_FILE) == *end ]] && break
    sleep 0.05
  done
  zpty -d shell
  print -r -- "== $line"
  grep -v '^end$' $CAPTURE_FILE | LC_ALL=C sort -u
  [[ $(<$CAPTURE_FILE) == *end ]] || print -r -- "error: the completion did not finish"
  [[ -s $work/errors ]] && sed 's/^/error: /' $work/errors
done
rm -rf $work
exit 0
