#!/usr/bin/env bash
# Checks every relative link of README.md and docs/*.md (and of any other
# Markdown files given): the file it names exists, and an anchor (#...)
# matches a heading of that file as GitHub forms heading anchors. Links to
# web addresses are not followed.
#
#   scripts/check-links.sh [FILE.md ...]
#
# Prints one line per broken link (file, line, link) and exits with status
# 1 when there is any, 0 otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
files=("$@")
((${#files[@]})) || files=(README.md docs/*.md)
python3 - "${files[@]}" <<'EOF'
import os, re, sys

def anchors(path):
    """GitHub's heading anchors: lower case, punctuation dropped, blanks to '-'."""
    found, seen, fenced = set(), {}, False
    for line in open(path, encoding="utf-8"):
        if line.startswith("```"):
            fenced = not fenced
        if fenced:
            continue
        m = re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not m:
            continue
        slug = re.sub(r"[^\w\- ]", "", m.group(1).lower()).replace(" ", "-")
        n = seen.get(slug, 0)
        seen[slug] = n + 1
        found.add(slug if n == 0 else f"{slug}-{n}")
    return found

broken = 0
for path in sys.argv[1:]:
    fenced = False
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        if line.startswith("```"):
            fenced = not fenced
        if fenced:
            continue
        for link in re.findall(r"\]\(([^)\s]+)\)", line):
            if re.match(r"[a-z]+:", link):
                continue
            target, _, anchor = link.partition("#")
            target_path = os.path.normpath(os.path.join(os.path.dirname(path), target)) if target else path
            if not os.path.exists(target_path):
                print(f"{path}:{number}: {link}: no file {target_path}")
                broken += 1
            elif anchor and target_path.endswith(".md") and anchor not in anchors(target_path):
                print(f"{path}:{number}: {link}: no heading #{anchor} in {target_path}")
                broken += 1
print(f"{broken} broken link(s) in {len(sys.argv) - 1} file(s)")
sys.exit(1 if broken else 0)
EOF
