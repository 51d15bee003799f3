#!/usr/bin/env python3
"""Writes an IPS image fixture: ROOT/pkg5.image and the known-state catalog parts
ROOT/state/known/catalog.{base,dependency,summary}.C, in the on-disk forms the catalog
readers take. Versions of each package are written in shuffled order, states are drawn
from the IPS state numbers (5 included, which has no flag), and some versions are marked
obsolete or renamed. Deterministic for a seed. With --repository it writes a repository
instead: ROOT/pkg5.repository and, per publisher, ROOT/publisher/<name>/catalog/ holding the
three parts of that publisher alone, whose base entries carry no states.
The marker file ("pkg5.image" or "pkg5.repository") is written last.
Usage: make_ips_image.py ROOT [--publishers N] [--packages N] [--versions N] [--seed N]
                              [--repository]"""
import argparse
import json
import os
import random

parser = argparse.ArgumentParser()
parser.add_argument("root")
parser.add_argument("--publishers", type=int, default=2)
parser.add_argument("--packages", type=int, default=20)
parser.add_argument("--versions", type=int, default=5)
parser.add_argument("--seed", type=int, default=1)
parser.add_argument("--repository", action="store_true")
args = parser.parse_args()
rng = random.Random(args.seed)

publishers = ["solaris", "extra"][: args.publishers] + [f"pub{i}" for i in range(2, args.publishers)]
signature = {"sha-1": "0123456789abcdef0123456789abcdef01234567"}
base, dependency, summary = {"_SIGNATURE": signature}, {"_SIGNATURE": signature}, {"_SIGNATURE": signature}
for publisher in publishers:
    base[publisher], dependency[publisher], summary[publisher] = {}, {}, {}
    for p in range(args.packages):
        name = f"{rng.choice(['system', 'library', 'developer'])}/pkg{p}"
        releases = list(range(args.versions))
        rng.shuffle(releases)
        entries, dependency_entries, summary_entries = [], [], []
        for r in releases:
            version = f"0.5.11,5.11-0.175.{r // 10}.{r % 10}.0.{rng.randint(1, 30)}:2012{r % 12 + 1:02d}01T000000Z"
            states = sorted(rng.sample([0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 101], rng.randint(0, 3)))
            entries.append({"signature-sha-1": f"{rng.getrandbits(160):040x}", "version": version,
                            "metadata": {"states": states}})
            actions = [f"depend fmri=pkg:/library/dep{d}@0.5.11 type=require" for d in range(rng.randint(0, 3))]
            if rng.random() < 0.2:
                actions.append("set name=pkg.obsolete value=true")
            if rng.random() < 0.1:
                actions.append("set name=pkg.renamed value=true")
            actions.append("set name=variant.arch value=sparc value=i386")
            dependency_entries.append({"version": version, "actions": actions})
            summary_entries.append({"version": version, "actions": [
                f'set name=pkg.summary value="Summary of {name} {r}"',
                f"set name=pkg.description value=Package{r}"]})
        base[publisher][name] = entries
        dependency[publisher][name] = dependency_entries
        summary[publisher][name] = summary_entries


def write_parts(folder, documents):
    os.makedirs(folder, exist_ok=True)
    for part, document in zip(("base", "dependency", "summary"), documents):
        with open(os.path.join(folder, f"catalog.{part}.C"), "w") as out:
            json.dump(document, out)


if args.repository:
    for publisher in publishers:
        documents = []
        for document in (base, dependency, summary):
            documents.append({"_SIGNATURE": signature, publisher: document[publisher]})
        for entries in documents[0][publisher].values():
            for entry in entries:
                del entry["metadata"]
        write_parts(os.path.join(args.root, "publisher", publisher, "catalog"), documents)
    with open(os.path.join(args.root, "pkg5.repository"), "w") as out:
        out.write("[CONFIGURATION]\nversion = 4\n\n[publisher]\nprefix = " + publishers[0] + "\n\n"
                  "[repository]\nversion = 4\ndescription = Generated packages\nname = Generated\n")
else:
    write_parts(os.path.join(args.root, "state", "known"), (base, dependency, summary))
    with open(os.path.join(args.root, "pkg5.image"), "w") as out:
        out.write("[image]\nversion = 4\n\n[property]\npublisher-search-order = "
                  + repr(publishers) + "\n\n")
        for publisher in publishers:
            out.write(f"[authority_{publisher}]\nprefix = {publisher}\n"
                      f"origins = ['http://pkg.example/{publisher}/']\ndisabled = False\n\n")
