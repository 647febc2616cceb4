#!/usr/bin/env python3
"""picdump's HTML page allows no source but its own inline style sheet and
script, named in its Content-Security-Policy by their SHA-256: the hashes
must be those of the texts, or browsers refuse them. Also: exactly one style
sheet and one script, no style attribute (the policy forbids them), and no
URL other than data: in any src or href.

    html_policy.py PICDUMP FILE.gif...
"""
import base64
import hashlib
import re
import subprocess
import sys


def digest(text):
    return "sha256-" + base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode()


def main():
    picdump, files = sys.argv[1], sys.argv[2:]
    failures = 0
    for name in files:
        page = subprocess.run([picdump, "--html", name], check=True, capture_output=True).stdout.decode("utf-8")
        policy = re.search(r'<meta http-equiv="Content-Security-Policy" content="([^"]*)">', page)
        if not policy:
            print(f"{name}: no Content-Security-Policy")
            failures += 1
            continue
        rules = dict(rule.strip().split(" ", 1) for rule in policy.group(1).split(";"))
        for tag, rule in (("style", "style-src"), ("script", "script-src")):
            texts = re.findall(rf"<{tag}>(.*?)</{tag}>", page, re.S)
            if len(texts) != 1:
                print(f"{name}: {len(texts)} <{tag}> elements")
                failures += 1
                continue
            want = f"'{digest(texts[0])}'"
            if rules.get(rule) != want:
                print(f"{name}: {rule} is {rules.get(rule)}; the {tag} text's hash is {want}")
                failures += 1
        if rules.get("default-src") != "'none'" or rules.get("img-src") != "data:":
            print(f"{name}: the policy allows more than its own texts and data: pictures: {policy.group(1)}")
            failures += 1
        if re.search(r"<[^>]+\sstyle=", page):
            print(f"{name}: a style attribute, which the policy refuses")
            failures += 1
        for url in re.findall(r'\s(?:src|href)="([^"]*)"', page):
            if not url.startswith("data:") and not url.startswith("#"):
                print(f"{name}: a link out of the page: {url[:80]}")
                failures += 1
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
