#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: FOLHA_BEFORE=OTHER_BUILD bench/preview_open.sh [PRODUCTS...]   (default 100000 1000000)
# The preview as the user waits for it, two builds taken in turns (FOLHA_BUILD,
# default build/, and FOLHA_BEFORE, e.g. a worktree of an older commit built with
# the same preset; without it only FOLHA_BUILD is measured):
#  - program: from starting the window program (the form prepares the report from
#    the alias and opens the modal preview) until the preview has painted its
#    first page, and until the preview window was shown; once more until every
#    page is made (a preview that opens on its first page prepares the rest
#    behind it; one that opens after the preparation has them all at its first);
#  - open: a saved report (.rpf, written once by the first build) loaded into a
#    store, and the preview opened over it until its first page is painted: the
#    process's first opening, then the median of nine more ("again");
#  - for scale, pdftoppm rendering the first page of the same report's PDF.
# Both run tests/preview/first_page_bench of each build, offscreen; the program's
# peak resident memory is the largest of the rounds that made every page. Medians of
# FOLHA_ROUNDS rounds (default 3); the ratios are this build over the other.
set -euo pipefail
source "$(dirname "$0")/common.sh"
now_build="$build"
before_build="${FOLHA_BEFORE:-}"
builds=("$now_build")
[[ -n "$before_build" ]] && builds=("$before_build" "$now_build")
for b in "${builds[@]}"; do need "$b/tests/preview/first_page_bench" "$b/app/inventario"; done
need "$now_build/tools/folha_demo_db"
workdir preview_open
export QT_QPA_PLATFORM=offscreen
products=("$@")
[[ ${#products[@]} -gt 0 ]] || products=(100000 1000000)

# one_program BUILD N OUT: appends "TO_PAINT TO_SHOWN PEAK_KIB", seconds from the start.
one_program() {
  local a o; a=$(now)
  o=$(cd "$work" && /usr/bin/time -f '%M' -o "$work/peak" \
        "$1/tests/preview/first_page_bench" --aliases "$work/aliases_$2.ini" 2>"$work/err") ||
    { echo "failed: $1 first_page_bench --aliases ($2 products)" >&2; cat "$work/err" >&2; exit 1; }
  awk -v a="$a" -v k="$(tail -1 "$work/peak")" '/^shown_at/ {s = $2} /^painted_at/ {p = $2}
    END {printf "%.3f %.3f %d\n", p - a, s - a, k}' <<<"$o" >>"$3"
}
# one_complete BUILD N OUT: appends "TO_ALL_MADE PEAK_KIB", seconds from the start until every page was made.
one_complete() {
  local a o; a=$(now)
  o=$(cd "$work" && FOLHA_BENCH_WAIT_ALL=1 /usr/bin/time -f '%M' -o "$work/peak" \
        "$1/tests/preview/first_page_bench" --aliases "$work/aliases_$2.ini" 2>"$work/err") ||
    { echo "failed: $1 first_page_bench --aliases ($2 products, every page)" >&2; cat "$work/err" >&2; exit 1; }
  awk -v a="$a" -v k="$(tail -1 "$work/peak")" '/^painted_at/ {p = $2} /^complete_at/ {c = $2}
    END {printf "%.3f %d\n", (c ? c : p) - a, k}' <<<"$o" >>"$3"
}
# one_open BUILD N OUT: appends "OPEN_MS LOAD_MS REOPEN_MS".
one_open() {
  local o
  o=$("$1/tests/preview/first_page_bench" --open "$work/report_$2.rpf" 2>"$work/err") ||
    { echo "failed: $1 first_page_bench --open ($2 products)" >&2; cat "$work/err" >&2; exit 1; }
  awk '/^open_ms/ {o = $2} /^load_ms/ {l = $2} /^reopen_ms/ {r = $2} END {printf "%.1f %.1f %.2f\n", o, l, r}' <<<"$o" >>"$3"
}
# one_poppler N OUT: appends the seconds pdftoppm takes to render the first page
# of the report's PDF: what showing a first page costs a reader that has the file.
one_poppler() {
  local a b; a=$(now)
  pdftoppm -f 1 -l 1 -r 96 -png "$work/report_$1.pdf" "$work/page" || { echo "failed: pdftoppm ($1 products)" >&2; exit 1; }
  b=$(now)
  echo "$(seconds_between "$a" "$b")" >>"$2"
}
label() { [[ "$1" == "$now_build" ]] && echo now || echo before; }

for n in "${products[@]}"; do
  demo_db "$n"
  "${builds[0]}/app/inventario" --aliases "$work/aliases_$n.ini" --export "$work/report_$n.rpf" 2>/dev/null
  "${builds[0]}/app/inventario" --aliases "$work/aliases_$n.ini" --export "$work/report_$n.pdf" 2>/dev/null
  for b in "${builds[@]}"; do : >"$work/program_$(label "$b")"; : >"$work/open_$(label "$b")"; : >"$work/complete_$(label "$b")"; done
  : >"$work/poppler"
  for ((r = 0; r < rounds; r++)); do
    for b in "${builds[@]}"; do one_program "$b" "$n" "$work/program_$(label "$b")"; done
    for b in "${builds[@]}"; do one_complete "$b" "$n" "$work/complete_$(label "$b")"; done
    for b in "${builds[@]}"; do one_open "$b" "$n" "$work/open_$(label "$b")"; done
    one_poppler "$n" "$work/poppler"
  done
  echo "$n products (medians of $rounds):"
  printf '  the same report'"'"'s PDF, first page rendered by pdftoppm at 96 dpi: %s s\n' "$(median_of "$work/poppler" 1)"
  for b in "${builds[@]}"; do
    l=$(label "$b")
    printf '  %-6s program: first page %s s (window shown %s s, every page made %s s, peak %s MiB); open: first page %s ms (load %s ms), again %s ms\n' \
      "$l" "$(median_of "$work/program_$l" 1)" "$(median_of "$work/program_$l" 2)" "$(median_of "$work/complete_$l" 1)" \
      "$(awk -v k="$(max_of "$work/complete_$l" 2)" 'BEGIN { printf "%.0f", k / 1024 }')" \
      "$(median_of "$work/open_$l" 1)" "$(median_of "$work/open_$l" 2)" "$(median_of "$work/open_$l" 3)"
  done
  if [[ ${#builds[@]} -eq 2 ]]; then
    printf '  now/before: program first page %s, every page made %s, open first page %s, again %s\n' \
      "$(ratio "$(median_of "$work/program_now" 1)" "$(median_of "$work/program_before" 1)")" \
      "$(ratio "$(median_of "$work/complete_now" 1)" "$(median_of "$work/complete_before" 1)")" \
      "$(ratio "$(median_of "$work/open_now" 1)" "$(median_of "$work/open_before" 1)")" \
      "$(ratio "$(median_of "$work/open_now" 3)" "$(median_of "$work/open_before" 3)")"
  fi
  rm -f "$work/demo_$n.db" "$work/report_$n.rpf" "$work/report_$n.pdf" "$work"/page*.png
done
