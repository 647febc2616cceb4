# shellcheck shell=bash
# Timing shared by the benchmark scripts: hyperfine in two passes, medians over
# both, ratios, and targets counted in targets_missed. Sourced after $warmup
# and $min_runs are set; with timing_quiet=1, hyperfine's own report is not shown.
# Median seconds of command NAME over every timed run of case CASE (both passes).
median() {
    jq -s --arg name "$2" '[.[].results[] | select(.command == $name) | .times[]] | sort
        | if length % 2 == 1 then .[length / 2 | floor] else (.[length / 2 - 1] + .[length / 2]) / 2 end' \
        "$1".1.json "$1".2.json
}
# A / B to two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
# Prints a target line; its status is also collected for the summary.
targets_missed=0
target() {  # description, value, comparison (le/ge), limit
    local ok
    ok=$(awk -v v="$2" -v l="$4" -v op="$3" 'BEGIN {print (op == "le" ? v <= l : v >= l) ? "met" : "MISSED"}')
    [ "$ok" = met ] || targets_missed=$((targets_missed + 1))
    printf '  target %-52s %10s  (%s %s)  %s\n' "$1" "$2" "$([ "$3" = le ] && echo "<=" || echo ">=")" "$4" "$ok"
}

# Times the commands of one case with hyperfine, removing the outputs before
# every run so that each command writes a new file. hyperfine runs all the runs
# of one command before the next command, so a machine whose load drifts
# favours one of them; the case is therefore timed in two passes, the second in
# the reverse order, and each median is taken over the runs of both.
run_hyperfine() {  # case, outputs to remove, then name/command pairs
    local case=$1 outputs=$2
    shift 2
    local forward=() reverse=()
    while [ $# -gt 0 ]; do
        forward+=(--command-name "$1" "$2")
        reverse=(--command-name "$1" "$2" "${reverse[@]}")
        shift 2
    done
    local common=(--style basic --warmup "$warmup" --min-runs "$min_runs" --prepare "rm -f $outputs")
    if [ "${timing_quiet:-0}" = 1 ]; then
        hyperfine "${common[@]}" --export-json "$case.1.json" "${forward[@]}" >/dev/null
        hyperfine "${common[@]}" --export-json "$case.2.json" "${reverse[@]}" >/dev/null
        return
    fi
    echo "-- pass 1"
    hyperfine "${common[@]}" --export-json "$case.1.json" "${forward[@]}"
    echo "-- pass 2, reverse order"
    hyperfine "${common[@]}" --export-json "$case.2.json" "${reverse[@]}"
}
# Milliseconds, to one decimal, of a time in seconds.
ms() { awk -v s="$1" 'BEGIN {printf "%.1f ms", s * 1000}'; }
