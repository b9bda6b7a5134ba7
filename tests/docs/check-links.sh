#!/bin/sh
# Every relative link and image of README.md and docs/*.md names a file that exists, and every
# #anchor names a heading of its page (GitHub's form: lower case, punctuation dropped, spaces as
# hyphens, -1, -2, ... after a repeated heading). Lists each broken link; exits 1 when there is one.
#   tests/docs/check-links.sh <source directory>
set -eu
cd "$1"
exec awk '
function slug(text) {
    text = tolower(text)
    gsub(/[^a-z0-9 _-]/, "", text)
    gsub(/ /, "-", text)
    return text
}
function directory(path) {
    return path ~ /\// ? substr(path, 1, match(path, /\/[^\/]*$/)) : ""
}
function normal(path,    parts, n, i, out, k, kept) {
    n = split(path, parts, "/")
    k = 0
    for (i = 1; i <= n; ++i) {
        if (parts[i] == "." || parts[i] == "") continue
        if (parts[i] == ".." && k > 0 && kept[k] != "..") { --k; continue }
        kept[++k] = parts[i]
    }
    out = ""
    for (i = 1; i <= k; ++i) out = out (i > 1 ? "/" : "") kept[i]
    return out
}
function exists(path,    line, status) {
    status = (getline line < path)
    close(path)
    return status >= 0
}
FNR == 1 { fence = 0 }
/^(```|~~~)/ { fence = !fence; next }
fence { next }
/^#+ / {
    heading = $0
    sub(/^#+ +/, "", heading)
    s = slug(heading)
    anchor = (FILENAME SUBSEP s) in anchors ? s "-" seen[FILENAME, s] : s
    seen[FILENAME, s]++
    anchors[FILENAME SUBSEP anchor] = 1
}
{
    line = $0
    gsub(/`[^`]*`/, "", line)
    while (match(line, /\]\([^)]*\)/)) {
        target = substr(line, RSTART + 2, RLENGTH - 3)
        line = substr(line, RSTART + RLENGTH)
        sub(/ +"[^"]*"$/, "", target)
        if (target ~ /^[a-z]+:/) continue
        ++links
        file = target
        anchor = ""
        if (index(target, "#")) {
            file = substr(target, 1, index(target, "#") - 1)
            anchor = substr(target, index(target, "#") + 1)
        }
        page = file == "" ? FILENAME : normal(directory(FILENAME) file)
        if (file != "" && !exists(page)) {
            print FILENAME ":" FNR ": " target ": no such file" > "/dev/stderr"
            ++broken
            continue
        }
        if (anchor != "") wanted[++checks] = page SUBSEP anchor SUBSEP FILENAME ":" FNR ": " target
    }
}
END {
    for (i = 1; i <= checks; ++i) {
        split(wanted[i], piece, SUBSEP)
        if (piece[1] ~ /\.md$/ && !((piece[1] SUBSEP piece[2]) in anchors)) {
            print piece[3] ": no such heading" > "/dev/stderr"
            ++broken
        }
    }
    if (broken) {
        print broken " broken link(s)" > "/dev/stderr"
        exit 1
    }
    print links " links, all found"
}' README.md docs/*.md
