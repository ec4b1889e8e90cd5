#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets into corpus/<target>/.

The seeds are the cases of the unit-test tables (and a few realistic inputs),
written one file per case, named by a hash of its bytes so that re-running
the script changes nothing. Run it after adding a case; commit what it writes.
"""
import hashlib
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

NDJSON = [  # key, line
    ("a", '{"a":1}'), ("a", '{"a" :  1}'), ("a", '{"a"\t:\t1}'), ("a", '{"a":   '),
    ("a", '{"a":'), ("a", '{"x":"a"}'), ("a", '{"ab":1}'), ("a", '{"x":"a","b":2}'),
    ("score", '{"score":0.75}'), ("n", '{"n":12abc}'), ("n", '{"n":0x10}'), ("n", '{"n":1e999}'),
    ("n", '{"n":nan}'), ("n", '{"n":-INF}'), ("n", '{"n":"5"}'), ("n", '{"n":true}'),
    ("score", '{"decision":"score","score":0.5}'),
    ("ts_ms", '{"decision":"ts_ms","batch_row":3,"ts_ms":17}'),
    ("s", '{"s":"a\\"b"}'), ("s", '{"s":"a\\\\"}'), ("s", '{"s":"\\u00e9"}'), ("s", '{"s":"abc\\'),
    ("s", '{"s":"caf\xc3\xa9"}'),
    ("code", '{"column_name":"code","message":"m","code":"E1"}'),
    ("ts_ms", '{"ts_ms":1700000000123,"ruleset_version":"v1","batch_row":4,"matched":true,'
              '"decision":"deny","score":0.91,"risk_band":"high","winning_rule_id":"r_high_amount"}'),
    ("row_index", '{"ts_ms":1700000000000,"code":"E_PARSE","message":"bad \\"x\\"",'
                  '"source":"in.csv","row_index":3.9,"column_name":"amount"}'),
    ("format", '{"format":"json","status":"ok","target_json_bytes":512,"records":1000,'
               '"batch_size":100,"tallowmere_records_per_sec":1.5e6}'),
]

METRICS = [
    'up 1\n# HELP requests_total Requests.\n\nrequests_total{method="get",code="200"} 2.5 1700000000123\n',
    'a 1\nb{x="1"} 2\na 3\nb{x="1"} 4\nlast 5',
    'm 7\r\n   m 7\nm \t  7\nm 12abc\nm +Inf\nm -Inf\nm NaN\nm 0x10\nm 1e999\nm abc\nm -\nm\n',
    'm{a="1" 4\nm{} 3\n{a="1"} 3\nm}x{a="1" 3\nm{a="x}y"} 3\nm{a="x y"} 3\nm{a="x 5y"} 3\n',
    'm{a=1,b=two} 1\nm{a= x ,b=2} 1\nm{a="1",a="2"} 1\nm{ , ,} 1\nm{a="1",b} 1\nm{a="1",b=} 1\n',
    'm{a="say \\"hi\\"",b="back\\\\slash",c="line\\nfeed"} 1\nm{a="open,b="z"} 1\nm{a="unclosed} 1\n',
    'm{a="ends\\} 1\nm{a="1"b="2"} 1\nm{ key ="v"} 1\nm{="v"} 1\nm{a="1", \tb="2"} 1\n',
    '<html>\n<body>Not found</body>\n</html>\n',
    '# TYPE tallowmere_batch_total_latency_us histogram\n'
    'tallowmere_batch_total_latency_us_bucket{le="100.0"} 3\n'
    'tallowmere_batch_total_latency_us_sum 50000.0\n'
    'tallowmere_batch_total_latency_us_count 10.0\n'
    'tallowmere_records_evaluated_total 1000.0\n'
    'tallowmere_rule_fired_total{rule_id="r_high_amount"} 120.0\n'
    'tallowmere_rule_fire_rate{rule_id="r_new_device"} 0.125\n',
    # Quoted label values that hold blanks and tabs: they end nothing.
    'm{a="x y"} 3\nm{a="x 5y"} 3\nm{a="x\ty"}\t3\nm{a="x  y",b="z "} 3 1700000000000\n'
    'm{a="q\\" r"} 3\nm{a="x\\\\",b="y z"} 3\nm{a="} {"} 3\nm{a="x y"}\n',
    # A blank outside quotes, and quotes that never close: cut at the first blank.
    'm{a="1", b="2"} 3\nm 3 {a="x y"}\nm{a="x y 4\nm{a="x 4 y\nm{a="x\\" 4\n',
    'm{a="x y",b="4\nm{a="x 4",b="4\nm{a="x y"} 3 "z\n',
    # Lines of Debian's prometheus-node-exporter and of a prometheus_client exporter.
    'node_os_info{build_id="",id="debian",name="Debian GNU/Linux",'
    'pretty_name="Debian GNU/Linux 12 (bookworm)",version="12 (bookworm)"} 1\n'
    'node_os_version{id="debian",id_like="",name="Debian GNU/Linux"} 12\n'
    'node_uname_info{domainname="(none)",machine="x86_64",version="#1 SMP PREEMPT_DYNAMIC @0"} 1\n'
    'tallowmere_rule_fired_total{description="high risk 5",rule_id="r1"} 7.0\n'
    'engine_info{host_name="db 7",version="1.2"} 1.0\n'
    'tallowmere_records_evaluated_total{instance="node 3"} 100\n',
    'x{blank="a b",tab="a\tb",quote="say \\"hi\\" now",slash="C:\\\\ x",feed="one\\ntwo",'
    'comma="a, b",brace="} {",eq="k = v"} 1.5\n',
]

URLS = [
    "http://" + rest for rest in (
        "h:9464/metrics", "h", "h/", "h:9464/metrics?x=1", "h:80abc/", "h:65536/", "h:9464?x=1",
        "[::1]:9464/metrics", "[::1]/metrics", "h:4294967376/", "", "/metrics", ":9464/metrics",
        "h:/metrics", "h:0/", "h:-5/", "h:abc/", "127.0.0.1:9464/metrics")
] + ["https://h:9464/metrics", "HTTP://h:9464/metrics", " http://h:9464/metrics", "http:/", ""]

RULES = [
    "rules:\n  - id: a\n", "rules: []\n", "- id: a\n- id: b\nid: c\n", " \n\t\n\r\n",
    "# rules:\n  # - id: a\nrules:\n-id: a\n-  id: b\n",
    "rules:\n  - id: r1\n    field: amount\n    op: gt\n    value: 1000\n    action: deny\n"
    "  - id: r2\n    field: \"device\"\n    op: 'eq' # note\n    decision: review\n",
    "rules:\r\n  - id: a\r\n    op: eq\t# note\r\n    op: 'a #b'\r\n    field: [a, b]\r\n",
    "rules:\n  - {id: x, field: amount, op: gt}\n  - id: y\n    description: uses field: amount\n"
    "    subfield: x\n    my_op: y\n    op: # note\n",
]

NUMBERS = [b"9470", b"  -12", b"+7x", b"abc", b"", b"0x10", b"4294967297", b"2147483648",
           b"99999999999999999999", b"12abc", b"  -2.5e1,", b"0x1p4", b"1e", b".5", b"-", b"\"1\"",
           b"true", b"nan(abc)", b"INFINITY", b"1e999", b"5000", b"5001", b"99999", b"0", b"-5",
           b"10 rows"] + [struct.pack("<d", v) + b"1.5" for v in (
               0.0, -1.5, 1e300, 9223372036854775808.0, 9223372036854774784.0, float("inf"),
               float("nan"), 1700000000123.0)]

JSON_TEXT = [b"", b"plain", b"\"\\\n\r\t", b"\x00\x08\x0c\x1b\x1f", b"/\x7f\xc3\xa9\xff",
             b"a\x00b", b"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", b"\xed\xa0\x80\xc0\xaf"]




def pseudo_random(seed, length):
    """Deterministic bytes: a SHA-1 chain, so that the seeds never change."""
    out = b""
    block = seed.encode()
    while len(out) < length:
        block = hashlib.sha1(block).digest()
        out += block
    return out[:length]


# The documents target reads structured values from its input; any bytes will
# do, so its seeds are the text seeds above and a few pseudo-random blobs.
DOCUMENTS = [b"", b"\x00" * 64, b"\xff" * 512] + [pseudo_random(str(n), n) for n in (64, 700, 4096)]


def write_corpus(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for seed in seeds:
        data = seed if isinstance(seed, bytes) else seed.encode("latin-1")
        name = hashlib.sha1(data).hexdigest()[:16]
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main():
    write_corpus("fuzz_ndjson_fields", [k + "\n" + line for k, line in NDJSON])
    write_corpus("fuzz_metrics_text", METRICS)
    write_corpus("fuzz_metrics_url", URLS)
    write_corpus("fuzz_rules_text", RULES)
    write_corpus("fuzz_numbers", NUMBERS)
    write_corpus("fuzz_json_text", JSON_TEXT)
    text_seeds = [m.encode("latin-1") for m in METRICS + RULES] + JSON_TEXT
    write_corpus("fuzz_documents", DOCUMENTS + text_seeds)


if __name__ == "__main__":
    main()
