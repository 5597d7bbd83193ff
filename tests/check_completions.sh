#!/bin/bash
# Checks the shells' completions that the build wrote from the option table
# (make_completions), each in its own shell as a user's would load it:
# bash through bash-completion (complete -p, then the completion function
# with the words of a command line), fish through complete -C, zsh through
# compinit in a shell on a pseudo-terminal (zpty), where Tab is typed.
#   check_completions.sh COMPLETIONS_DIR SCRATCH_DIR PAREX
# Each shell missing is a failure: CI installs bash-completion, zsh and fish.
# PAREX, found first on PATH, lists the archive whose entries' names bash
# and zsh complete after --delete and --rename.
set -u
completions="$1"
scratch="$2"
PATH="$(dirname "$3"):$PATH"
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Expects the words of $2 (one a line) to be those of $3 (separated by
# commas), in any order.
expect_words() {
  local what="$1" got want
  got="$(printf '%s\n' "$2" | sed '/^$/d' | LC_ALL=C sort -u)"
  want="$(printf '%s\n' "$3" | tr ',' '\n' | sed '/^$/d' | LC_ALL=C sort -u)"
  [ "$got" = "$want" ] || fail "$what: got [${got//$'\n'/,}], want [${want//$'\n'/,}]"
}

rm -rf "$scratch"
mkdir -p "$scratch/work/sub folder"
cd "$scratch/work" || exit 1
: >a.par
: >b.txt
# An archive of three entries, one whose name a shell would expand; made
# outside the folder whose files the other cases complete.
mkdir ../entries
(cd ../entries && : >ONE.TXT && : >TWO.BIN && : >'$(ID)' && parex -cq ../e.par ONE.TXT TWO.BIN '$(ID)') ||
  exit 1

# --- bash ------------------------------------------------------------------
bash_complete() {
  # The command line $1, cut into the words that follow it as bash cuts it
  # (at COMP_WORDBREAKS, '=' among them), the last being completed. compopt
  # outside a completion that bash itself started only complains.
  bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion || exit 1
    source "$1/bash/parex" || exit 1
    COMP_LINE="$2"
    shift 2
    complete -p parex | grep -qx "complete -F _parex parex" || { echo "NOT REGISTERED"; exit 1; }
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_POINT=${#COMP_LINE}
    _parex parex "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"
  ' bash "$completions" "$@" 2> >(grep -v "compopt: not currently executing" >&2)
}
if [ -r /usr/share/bash-completion/bash_completion ]; then
  expect_words "bash: --enc" "$(bash_complete 'parex --enc' parex --enc)" "--encoding="
  expect_words "bash: --no" "$(bash_complete 'parex --no' parex --no)" "--no-clobber"
  expect_words "bash: --encoding=cp9" \
    "$(bash_complete 'parex --encoding=cp9' parex --encoding = cp9)" "cp932,cp936,cp949,cp950"
  expect_words "bash: --encoding " "$(bash_complete 'parex --encoding ' parex --encoding '')" \
    "cp932,cp936,cp949,cp950,utf-8"
  expect_words "bash: --hash=" "$(bash_complete 'parex --hash=' parex --hash = '')" \
    "sha256,sha1,md5,crc32"
  expect_words "bash: -j" "$(bash_complete 'parex -j ' parex -j '')" \
    "1,2,4,8,16,a.par,b.txt,sub folder"
  expect_words "bash: -d" "$(bash_complete 'parex -d ' parex -d '')" "sub folder"
  expect_words "bash: ARCHIVE" "$(bash_complete 'parex ' parex '')" "a.par,b.txt,sub folder"
  expect_words "bash: FILE" "$(bash_complete 'parex -c a.par b' parex -c a.par b)" "b.txt"
  # Entries' names after --delete's and --rename's ARCHIVE, quoted; files
  # before it and for the other forms.
  expect_words "bash: --delete ARCHIVE" \
    "$(bash_complete 'parex --delete ../e.par ' parex --delete ../e.par '')" \
    'ONE.TXT,TWO.BIN,\$\(ID\)'
  expect_words "bash: --rename ARCHIVE O" \
    "$(bash_complete 'parex -q --rename -d x ../e.par O' parex -q --rename -d x ../e.par O)" \
    "ONE.TXT"
  expect_words "bash: --delete" "$(bash_complete 'parex --delete ' parex --delete '')" \
    "a.par,b.txt,sub folder"
  expect_words "bash: -u ARCHIVE" "$(bash_complete 'parex -u ../e.par b' parex -u ../e.par b)" \
    "b.txt"
else
  fail "bash: bash-completion is not installed"
fi

# --- fish ------------------------------------------------------------------
fish_complete() {
  # What fish offers for the command line $1, without the descriptions.
  fish --no-config -c "source '$completions/fish/parex.fish'; complete -C '$1'" | cut -f1
}
if command -v fish >/dev/null; then
  expect_words "fish: --enc" "$(fish_complete 'parex --enc')" "--encoding"
  expect_words "fish: --encoding=" "$(fish_complete 'parex --encoding=')" \
    "--encoding=cp932,--encoding=cp936,--encoding=cp949,--encoding=cp950,--encoding=utf-8"
  expect_words "fish: -j" "$(fish_complete 'parex -j ')" "1,2,4,8,16"
  expect_words "fish: --hash=" "$(fish_complete 'parex --hash=')" \
    "--hash=sha256,--hash=sha1,--hash=md5,--hash=crc32"
  expect_words "fish: -d" "$(fish_complete 'parex -d ')" "sub folder/"
  expect_words "fish: ARCHIVE" "$(fish_complete 'parex ')" "a.par,b.txt,sub folder/"
else
  fail "fish is not installed"
fi

# --- zsh -------------------------------------------------------------------
zsh_complete() {
  # What zsh's completion system offers where Tab is typed after $1: every
  # match compadd is given, printed by a compadd of the test's own, then a
  # line that ends the list, which the reader waits for.
  zsh -f -c '
    zmodload zsh/zpty || exit 1
    zpty z zsh -f -i
    zpty -w z "PS1=; unsetopt zle_bracketed_paste 2>/dev/null"
    zpty -w z "fpath=(${(q)1}/zsh \$fpath); autoload -Uz compinit; compinit -u -D"
    # The marks are put together in the shell, so the terminal echoing
    # these lines shows neither.
    zpty -w z "hit=HI; hit+=T:; end=LIST; end+=-END"
    zpty -w z "compadd() { local -a hits; builtin compadd -O hits \"\$@\"; \
      print -rl -- \"\${(@)hits/#/\$hit}\" >/dev/tty; builtin compadd \"\$@\"; }"
    zpty -w z "comppostfuncs=(end_list); end_list() { print -r -- \$end >/dev/tty; }"
    zpty -n -w z "$2"$'"'"'\t'"'"'
    local line
    while zpty -r z line; do
      [[ $line == *LIST-END* ]] && break
      line=${line//$'"'"'\r'"'"'}
      [[ $line == *HIT:* ]] && print -r -- "${(Q)${line#*HIT:}}"
    done
    zpty -d z
  ' zsh "$completions" "$1"
}
if command -v zsh >/dev/null; then
  # The "=" is the match's suffix, not part of it.
  expect_words "zsh: --enc" "$(zsh_complete 'parex --enc')" "--encoding"
  expect_words "zsh: --encoding=" "$(zsh_complete 'parex --encoding=')" \
    "cp932,cp936,cp949,cp950,utf-8"
  expect_words "zsh: --hash=" "$(zsh_complete 'parex --hash=')" "sha256,sha1,md5,crc32"
  expect_words "zsh: -d" "$(zsh_complete 'parex -d ')" "sub folder"
  expect_words "zsh: ARCHIVE" "$(zsh_complete 'parex ')" "a.par,b.txt,sub folder"
  # compadd is given the names as they are (it quotes them itself).
  expect_words "zsh: --delete ARCHIVE" "$(zsh_complete 'parex --delete ../e.par ')" \
    'ONE.TXT,TWO.BIN,$(ID)'
  expect_words "zsh: --rename ARCHIVE O" "$(zsh_complete 'parex -q --rename -d x ../e.par O')" \
    "ONE.TXT"
  expect_words "zsh: -u ARCHIVE" "$(zsh_complete 'parex -u ../e.par b')" "b.txt"
else
  fail "zsh is not installed"
fi

cd / && rm -rf "$scratch"
[ "$failures" -eq 0 ] || exit 1
echo "completions: bash, fish and zsh offer the options, their values and files;" \
  "bash and zsh the entries' names after --delete and --rename"
