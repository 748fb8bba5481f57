# shellcheck shell=bash
# The README's indented code blocks, as commands a test can run. Sourced.
#
#   rb_load README.md          reads every indented code block under its nearest heading
#   rb_lines SECTION PREFIX    the block lines under heading SECTION starting with PREFIX
#                              (a glob: a * in it matches anything),
#                              one per element of RB_FOUND (a line ending in a backslash
#                              takes the next with it); fails naming what it looked for
#   rb_block SECTION PREFIX    every line of the first block under SECTION that has a
#                              line starting with PREFIX, into RB_FOUND
#   rb_prose SECTION REGEX     the first match of REGEX (grep -E) in SECTION's text, its
#                              lines joined by spaces (a quote may run over a line end)
#
# SECTION is a heading's text without its #s ("Running on PostgreSQL"). Comment lines
# (#) and blank lines of a block are left out. A program of the build, written
# build/apps/controlpoint-NAME, is read as the installed controlpoint-NAME: the README
# writes either, and a test puts in the programs it was given.

RB_SEC=()
RB_BLK=()
RB_CMD=()
RB_FOUND=()
RB_FILE=""

# A block begins after a blank line with a line indented 4 or more spaces (7 inside
# a numbered item) and goes on while lines keep at least that indentation.
rb_awk() {
  awk -v US=$'\x1f' '
    function indent(s) { match(s, /^ */); return RLENGTH }
    BEGIN { prevblank = 1 }
    {
      line = $0; blank = (line ~ /^[ \t]*$/)
      if (inb) {
        if (blank) { pend++; next }
        if (indent(line) >= base) {
          for (; pend > 0; pend--) print "L" US
          print "L" US substr(line, base + 1); next
        }
        inb = 0; prevblank = (pend > 0); pend = 0
      }
      if (line ~ /^#+ /) { sec = line; sub(/^#+ +/, "", sec); prevblank = 0; next }
      if (!blank && prevblank && indent(line) >= 4) {
        inb = 1; base = indent(line); n++
        print "B" US sec US n; print "L" US substr(line, base + 1); next
      }
      prevblank = blank
    }' "$1"
}

rb_load() {
  RB_FILE=$1
  [[ -r $RB_FILE ]] || { echo "README: cannot read $RB_FILE" >&2; return 1; }
  RB_SEC=() RB_BLK=() RB_CMD=()
  local kind a b sec="" blk="" pending=""
  while IFS=$'\x1f' read -r kind a b; do
    if [[ $kind == B ]]; then
      sec=$a blk=$b pending=""
      continue
    fi
    if [[ -n $pending ]]; then
      pending+=$'\n'"$a"
    else
      [[ -z $a || $a == \#* ]] && continue
      pending=$a
    fi
    [[ $pending == *\\ ]] && continue
    pending=$(sed -E 's#(^|[[:space:]|;&(])build/apps/(controlpoint-)#\1\2#g' <<<"$pending")
    RB_SEC+=("$sec") RB_BLK+=("$blk") RB_CMD+=("$pending")
    pending=""
  done < <(rb_awk "$RB_FILE")
}

rb_lines() {
  local section=$1 prefix=$2 i
  RB_FOUND=()
  for i in "${!RB_CMD[@]}"; do
    # shellcheck disable=SC2053 # the prefix is a glob
    [[ ${RB_SEC[$i]} == "$section" && ${RB_CMD[$i]} == $prefix* ]] && RB_FOUND+=("${RB_CMD[$i]}")
  done
  ((${#RB_FOUND[@]})) && return 0
  echo "README: no code-block line starting with '$prefix' under the heading '$section' of $RB_FILE" >&2
  return 1
}

rb_block() {
  local section=$1 prefix=$2 i blk=""
  RB_FOUND=()
  for i in "${!RB_CMD[@]}"; do
    # shellcheck disable=SC2053 # the prefix is a glob
    if [[ ${RB_SEC[$i]} == "$section" && ${RB_CMD[$i]} == $prefix* ]]; then
      blk=${RB_BLK[$i]}
      break
    fi
  done
  if [[ -z $blk ]]; then
    echo "README: no code block with a line starting with '$prefix' under the heading '$section' of $RB_FILE" >&2
    return 1
  fi
  for i in "${!RB_CMD[@]}"; do
    [[ ${RB_BLK[$i]} == "$blk" ]] && RB_FOUND+=("${RB_CMD[$i]}")
  done
  return 0
}

rb_prose() {
  local section=$1 regex=$2 found
  found=$(awk -v s="$section" '
      /^#+ / { t = $0; sub(/^#+ +/, "", t); inside = (t == s); next }
      inside' "$RB_FILE" | tr '\n' ' ' | grep -oE -m 1 -- "$regex" | head -n 1)
  if [[ -z $found ]]; then
    echo "README: no text matching /$regex/ under the heading '$section' of $RB_FILE" >&2
    return 1
  fi
  printf '%s\n' "$found"
}
