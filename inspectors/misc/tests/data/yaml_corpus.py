#!/usr/bin/env python3
"""Writes a corpus of random YAML documents and what PyYAML's BaseLoader reads in them.

    yaml_corpus.py FOLDER SEED COUNT

Each document doc<N>.yaml mixes flow and block collections, quoted and plain scalars and
duplicate keys (never below a sequence, where the two readers keep different entries), and
has no null keys. FOLDER/expected.txt holds one check per line, fields separated by tabs and
texts in hexadecimal:
    LEAF doc path text    the path names a scalar with that text
    KEYS doc path names   the path names a map with these key names (sorted, joined by LF)
    SAME doc other        the two documents hold the same tree, other with its maps reordered
    DIFF doc other        the two trees differ in one scalar
"""
import os
import random
import sys

import yaml

folder, seed, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(seed)
# The libyaml forms read and write the same as the pure ones, faster.
Loader = getattr(yaml, "CBaseLoader", yaml.BaseLoader)
Dumper = getattr(yaml, "CSafeDumper", yaml.SafeDumper)

KEY_CHARS = "abcdefxyz012 .-_'["
PLAIN_WORDS = ["alpha", "beta", "yes", "no", "on", "12", "-7", "1.5", "0x1F", "x y", "1e3", "true"]


def quote(text):
    return "'" + text.replace("'", "''") + "'"


def random_key():
    return "".join(rng.choice(KEY_CHARS) for _ in range(rng.randint(1, 6)))


def random_scalar():
    """(yaml text, the text it reads as)."""
    if rng.random() < 0.4:
        word = rng.choice(PLAIN_WORDS)
        return word, word
    text = "".join(rng.choice(KEY_CHARS + "ABC:#,{}") for _ in range(rng.randint(0, 8)))
    return quote(text), text


def node(depth, below_sequence):
    """A random tree: ('map', [(key, child)...]) with duplicates allowed above sequences,
    ('seq', [children]) or ('scalar', yaml text, text)."""
    roll = 0.5 if depth == 0 else rng.random()
    if depth >= 4 or roll < 0.35:
        return ("scalar",) + random_scalar()
    if roll < 0.7:
        entries = []
        for _ in range(rng.randint(2 if depth == 0 else 0, 6)):
            key = random_key()
            if entries and not below_sequence and rng.random() < 0.2:
                key = rng.choice(entries)[0]
            elif any(k == key for k, _ in entries):
                continue
            entries.append((key, node(depth + 1, below_sequence)))
        return ("map", entries)
    return ("seq", [node(depth + 1, True) for _ in range(rng.randint(0, 4))])


def flow(tree):
    if tree[0] == "scalar":
        return tree[1]
    if tree[0] == "seq":
        return "[" + ", ".join(flow(c) for c in tree[1]) + "]"
    return "{" + ", ".join(quote(k) + ": " + flow(v) for k, v in tree[1]) + "}"


def block(tree, indent):
    """Block style where the collection is not empty, flow inside sequences."""
    pad = " " * indent
    if tree[0] == "map" and tree[1]:
        lines = []
        for k, v in tree[1]:
            if v[0] == "map" and v[1]:
                lines.append(pad + quote(k) + ":\n" + block(v, indent + 2))
            else:
                lines.append(pad + quote(k) + ": " + flow(v) + "\n")
        return "".join(lines)
    if tree[0] == "seq" and tree[1]:
        return "".join(pad + "- " + flow(c) + "\n" for c in tree[1])
    return pad + flow(tree) + "\n"


def hexed(text):
    return text.encode("utf-8").hex()


def path_step(key):
    if key and "." not in key and "[" not in key and rng.random() < 0.5:
        return "." + key
    return "['" + key.replace("'", "\\'") + "']"


def checks(name, value, path, out):
    if isinstance(value, dict):
        out.append("KEYS\t%s\t%s\t%s" % (name, hexed(path), hexed("\n".join(sorted(value)))))
        for k, v in value.items():
            checks(name, v, path + path_step(k), out)
    elif isinstance(value, list):
        for i, v in enumerate(value):
            checks(name, v, path + "[%d]" % i, out)
    else:
        out.append("LEAF\t%s\t%s\t%s" % (name, hexed(path), hexed(value)))


def reordered(value):
    if isinstance(value, dict):
        items = list(value.items())
        rng.shuffle(items)
        return {k: reordered(v) for k, v in items}
    if isinstance(value, list):
        return [reordered(v) for v in value]
    return value


def changed(value):
    """A copy with one scalar replaced, or None when there is no scalar."""
    if isinstance(value, dict):
        keys = [k for k in value if changed(value[k]) is not None]
        if not keys:
            return None
        pick = rng.choice(keys)
        return {k: (changed(v) if k == pick else v) for k, v in value.items()}
    if isinstance(value, list):
        picks = [i for i, v in enumerate(value) if changed(v) is not None]
        if not picks:
            return None
        pick = rng.choice(picks)
        return [changed(v) if i == pick else v for i, v in enumerate(value)]
    return value + "!"


def write(name, text):
    with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
        f.write(text)


expected = []
for n in range(count):
    tree = node(0, False)
    name = "doc%d.yaml" % n
    write(name, block(tree, 0) if n % 2 else flow(tree) + "\n")
    value = yaml.load(open(os.path.join(folder, name), encoding="utf-8"), Loader=Loader)
    checks(name, value, "$", expected)
    same = "same%d.yaml" % n
    write(same, yaml.dump(reordered(value), default_flow_style=bool(n % 3), allow_unicode=True, sort_keys=False, Dumper=Dumper))
    expected.append("SAME\t%s\t%s" % (name, same))
    other = changed(value)
    if other is not None:
        diff = "diff%d.yaml" % n
        write(diff, yaml.dump(other, allow_unicode=True, sort_keys=False, Dumper=Dumper))
        expected.append("DIFF\t%s\t%s" % (name, diff))

write("expected.txt", "\n".join(expected) + "\n")
