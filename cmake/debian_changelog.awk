# Writes the Debian changelog of the package from CHANGELOG.md: one entry per
# released version ("## 1.0 — 2026-12-13"), one item per "- " line, each led
# by the topic of its "### " heading and wrapped to 80 columns. A section
# without a version and a date ("## Unreleased") belongs to no package.
# Usage: awk -v package=NAME -v maintainer="Name <address>" -f debian_changelog.awk CHANGELOG.md

function flush_item(    words, count, line, i) {
    if (item != "" && version != "") {
        gsub(/`/, "", item)
        count = split((topic != "" ? topic ": " : "") item, words, " ")
        line = "  *"
        for (i = 1; i <= count; i++) {
            if (length(line) + 1 + length(words[i]) > 80 && line != "   ") {
                items = items line "\n"
                line = "   "
            }
            line = line " " words[i]
        }
        items = items line "\n"
    }
    item = ""
}

function flush_entry() {
    flush_item()
    if (version != "" && items != "")
        printf "%s%s (%s) unstable; urgency=medium\n\n%s\n -- %s  %s\n", entries++ ? "\n" : "", package, version,
            items, maintainer, date
    items = ""
    topic = ""
}

/^## / {
    flush_entry()
    version = ""
    if ($2 ~ /^[0-9]/ && $NF ~ /^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$/) {
        version = $2
        # At noon UTC, in the form the changelog wants: "Sun, 13 Dec 2026 12:00:00 +0000".
        command = "date -u -R -d '" $NF " 12:00'"
        command | getline date
        close(command)
    }
    next
}
/^### / { flush_item(); topic = substr($0, 5); next }
/^- / { flush_item(); item = substr($0, 3); next }
/^ +[^ ]/ && item != "" { sub(/^ +/, ""); item = item " " $0; next }
{ flush_item() }

END {
    flush_entry()
    if (entries == 0) {
        print FILENAME " holds no released version" > "/dev/stderr"
        exit 1
    }
}
