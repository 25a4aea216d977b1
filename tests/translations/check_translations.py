"""Checks the translation catalogues in translations/: every entry is
translated (nothing unfinished or empty), keeps the placeholders and markup
of its source, and the catalogues hold exactly the texts the sources mark
today (lupdate into a temporary copy must find nothing new and nothing gone).

Usage: check_translations.py <source folder>"""

import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

PLACEHOLDER = re.compile(r"%(?:n|L?\d+)")
TAG = re.compile(r"</?([a-zA-Z0-9]+)")


def entries(path):
    """(context, source) -> (translation forms, unfinished, numerus) of one .ts file."""
    found = {}
    for context in ET.parse(path).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            source = message.findtext("source")
            translation = message.find("translation")
            forms = [f.text or "" for f in translation.iter("numerusform")] or [
                translation.text or ""]
            found[(name, source)] = (forms, translation.get("type"),
                                     message.get("numerus") == "yes")
    return found


def problems_of(path):
    problems = []
    for (context, source), (forms, kind, numerus) in sorted(entries(path).items()):
        where = "%s: %s %r" % (os.path.basename(path), context, source)
        if kind is not None:
            problems.append("%s is %s" % (where, kind))
        for form in forms:
            if not form.strip():
                problems.append("%s has an empty translation" % where)
                continue
            if sorted(PLACEHOLDER.findall(form)) != sorted(PLACEHOLDER.findall(source)):
                problems.append("%s: placeholders differ in %r" % (where, form))
            if sorted(TAG.findall(form)) != sorted(TAG.findall(source)):
                problems.append("%s: markup differs in %r" % (where, form))
            if source.count("&") - source.count("&&") * 2 != \
                    form.count("&") - form.count("&&") * 2 and "<" not in source:
                problems.append("%s: mnemonic differs in %r" % (where, form))
        if numerus and len(forms) < 2:
            problems.append("%s needs singular and plural" % where)
    return problems


def stale(source_dir, catalogues):
    """Texts the sources mark that a catalogue lacks, and the reverse."""
    problems = []
    with tempfile.TemporaryDirectory() as fresh:
        run = subprocess.run([os.path.join(source_dir, "scripts", "update-translations.sh"),
                              fresh], capture_output=True, text=True)
        if run.returncode != 0:
            return ["update-translations.sh failed:\n" + run.stdout + run.stderr]
        for path in catalogues:
            committed = set(entries(path))
            current = set(entries(os.path.join(fresh, os.path.basename(path))))
            for context, source in sorted(current - committed):
                problems.append("%s lacks %s %r (run scripts/update-translations.sh)"
                                % (os.path.basename(path), context, source))
            for context, source in sorted(committed - current):
                problems.append("%s still has %s %r, gone from the sources"
                                % (os.path.basename(path), context, source))
    return problems


def main():
    source_dir = os.path.abspath(sys.argv[1])
    folder = os.path.join(source_dir, "translations")
    catalogues = sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".ts"))
    if not catalogues:
        print("no catalogues in", folder)
        return 1
    problems = []
    for path in catalogues:
        problems += problems_of(path)
    problems += stale(source_dir, catalogues)
    for p in problems:
        print(p)
    print("%d catalogue(s), %d problem(s)" % (len(catalogues), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
