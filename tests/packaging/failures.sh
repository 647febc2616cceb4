# Shared by the shell tests: counts failures and names each one. Sourced.
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
