#!/usr/bin/env python3
"""Checks JSON Lines event files against doc/events.schema.json with a real
validator: every line one object, valid, t never going back, an end event
last. Usage: validate_events.py SCHEMA FILE... ; exit 0 when all hold."""
import json
import sys

from jsonschema import Draft202012Validator


def main():
    schema = json.load(open(sys.argv[1]))
    Draft202012Validator.check_schema(schema)
    validator = Draft202012Validator(schema)
    bad = 0
    for path in sys.argv[2:]:
        raw = open(path, "rb").read()
        raw.decode("ascii")  # the stream escapes every byte outside printable ASCII
        events = [json.loads(line) for line in raw.decode().splitlines()]
        if not events:
            print(f"{path}: no events")
            bad += 1
        last_t = 0.0
        for n, e in enumerate(events, 1):
            for err in validator.iter_errors(e):
                print(f"{path}:{n}: {err.message}")
                bad += 1
            if e["t"] < last_t:
                print(f"{path}:{n}: time went back")
                bad += 1
            last_t = e["t"]
        if events and events[-1]["event"] != "end":
            print(f"{path}: the last event is not end")
            bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
