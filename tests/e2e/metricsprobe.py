#!/usr/bin/env python3
"""Reads a controller's /api/v1/state and /metrics and prints them as one JSON object: the
state, the metrics' Content-Type, and every metric family as the Prometheus client library's
text-format parser reads it (its name, type and samples with labels and values)."""

import json
import math
import sys
import urllib.request

from prometheus_client.parser import text_string_to_metric_families


def main():
    base = sys.argv[1]
    with urllib.request.urlopen(base + "/api/v1/state", timeout=10) as answer:
        state = json.load(answer)
    with urllib.request.urlopen(base + "/metrics", timeout=10) as answer:
        content_type = answer.headers["Content-Type"]
        text = answer.read().decode("utf-8")
    families = {}
    for family in text_string_to_metric_families(text):
        families[family.name] = {
            "type": family.type,
            "samples": [
                {
                    "name": sample.name,
                    "labels": sample.labels,
                    # JSON has no infinity; none of ours is one, but say so if it were.
                    "value": sample.value if math.isfinite(sample.value) else str(sample.value),
                }
                for sample in family.samples
            ],
        }
    print(json.dumps({"state": state, "contentType": content_type, "families": families}))


if __name__ == "__main__":
    main()
