#!/usr/bin/env python3
"""Writes JSON Lines of generated event records, about the given number of
megabytes, for the stream benchmark (lines_jq.sh): one object per line with
an integer id, a timestamp, an event type, a nested user object (id, name
with some non-ASCII text, country), a real amount, a list of tags and a
boolean. The same seed always gives the same file.

    bench/gen_events.py 1100 bench/data/events-1gb.jsonl
"""
import random
import sys

NAMES = ["Ann", "Björn", "Chloé", "Dmitri", "Eva", "François", "Grace", "Hiroshi", "Ingrid",
         "José", "Kateřina", "Liam", "Mónica", "Noah", "Øystein", "Priya", "Quentin", "Rosa",
         "Søren", "Zoë"]
COUNTRIES = ["DE", "FR", "JP", "NO", "PL", "PT", "SE", "ES", "CH", "AT"]
TYPES = ["view", "view", "view", "click", "click", "search", "cart", "purchase"]
TAGS = ["mobile", "desktop", "beta", "returning", "new", "promo", "email", "organic"]


def event(rng, number):
    user = rng.randint(1, 50000)
    tags = ",".join('"%s"' % t for t in rng.sample(TAGS, rng.randint(0, 3)))
    # Cents that never make a whole amount: both tools then write the same digits.
    cents = rng.randint(1, 99999) * 10 + rng.randint(1, 9)
    return ('{"id":%d,"ts":"2026-%02d-%02dT%02d:%02d:%02d.%03dZ","type":"%s",'
            '"user":{"id":%d,"name":"%s %d","country":"%s"},"amount":%d.%03d,'
            '"tags":[%s],"ok":%s}\n' % (
                number, rng.randint(1, 12), rng.randint(1, 28), rng.randint(0, 23),
                rng.randint(0, 59), rng.randint(0, 59), rng.randint(0, 999), rng.choice(TYPES),
                user, NAMES[user % len(NAMES)], user, COUNTRIES[user % len(COUNTRIES)],
                cents // 1000, cents % 1000, tags, "true" if rng.random() < 0.9 else "false"))


def main():
    megabytes, path = float(sys.argv[1]), sys.argv[2]
    rng = random.Random(11)
    goal = int(megabytes * 1_000_000)
    written, number = 0, 0
    with open(path, "w", encoding="utf-8") as out:
        while written < goal:
            chunk = []
            for _ in range(10000):
                number += 1
                chunk.append(event(rng, number))
            text = "".join(chunk)
            out.write(text)
            written += len(text.encode("utf-8"))


if __name__ == "__main__":
    main()
