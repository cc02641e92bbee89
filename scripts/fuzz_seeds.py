#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (tests/fuzz/seeds/<target>/)
from the engine's case tables: documents, expressions, pictures and regular
expressions that the tables already hold. Deterministic; at most LIMIT files
per target, named by their SHA-1 as libFuzzer names corpus files.

    scripts/fuzz_seeds.py      # rewrite the seeds after the tables changed
"""
import hashlib
import json
import os
import re
import shutil

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CASES = os.path.join(ROOT, 'tests', 'engine', 'cases')
SEEDS = os.path.join(ROOT, 'tests', 'fuzz', 'seeds')
LIMIT = 200
MAX_BYTES = 2048


def case_blocks(ext):
    for d, _, files in sorted(os.walk(CASES)):
        for f in sorted(files):
            if not f.endswith(ext):
                continue
            block = None
            for line in open(os.path.join(d, f), encoding='utf-8'):
                line = line.rstrip('\n')
                if line.startswith('==='):
                    if block is not None:
                        yield block
                    block = {}
                elif block is not None and ':' in line and not line.startswith('#'):
                    key, value = line.split(':', 1)
                    block[key.strip()] = value.strip()
            if block is not None:
                yield block


def decode_bytes(text):
    return re.sub(rb'\\x([0-9a-fA-F]{2})', lambda m: bytes([int(m.group(1), 16)]), text.encode('utf-8'))


def frontend_expressions():
    for f in sorted(os.listdir(os.path.join(CASES, 'frontend'))):
        if not (f.endswith('.ast') or f.endswith('.tokens')):
            continue
        for line in open(os.path.join(CASES, 'frontend', f), encoding='utf-8'):
            line = line.rstrip('\n')
            if line and not line.startswith((' ', '#')) and line != '<empty>':
                yield re.sub(r'\\u\{([0-9A-Fa-f]+)\}', lambda m: chr(int(m.group(1), 16)) if int(m.group(1), 16) < 0xD800 or int(m.group(1), 16) > 0xDFFF else '', line)


def tsv_rows(name):
    for line in open(os.path.join(CASES, 'pictures', name), encoding='utf-8'):
        line = line.rstrip('\n')
        if line and not line.startswith('#'):
            yield line.split('\t')


def regex_literal_parts(expr):
    # /pattern/flags literals after "(" or ", " in an expression
    for m in re.finditer(r'(?:\(|, )/((?:\\.|\[(?:\\.|[^\]])*\]|[^/\\\[])+)/([a-z]*)', expr):
        yield m.group(1), m.group(2)


def collect():
    seeds = {t: [] for t in ('json_reader', 'xml_convert', 'expression_parser', 'evaluate', 'pictures', 'regex',
                             'reader_projection', 'reader_parallel')}
    engine_cases = list(case_blocks('.cases'))
    for c in case_blocks('.jsoncases'):
        if 'input' in c:
            seeds['json_reader'].append(c['input'].encode('utf-8'))
            seeds['reader_parallel'].append(c['input'].encode('utf-8'))
        if 'input-bytes' in c:
            seeds['json_reader'].append(decode_bytes(c['input-bytes']))
            seeds['reader_parallel'].append(decode_bytes(c['input-bytes']))
    for c in engine_cases:
        if 'input' in c:
            seeds['json_reader'].append(c['input'].encode('utf-8'))
            seeds['xml_convert'].append(c['input'].encode('utf-8'))
            seeds['reader_parallel'].append(c['input'].encode('utf-8'))
            if 'expr' in c:
                seeds['reader_projection'].append(c['expr'].encode('utf-8') + b'\0' + c['input'].encode('utf-8'))
        if 'expr' in c:
            seeds['expression_parser'].append(c['expr'].encode('utf-8'))
            seeds['evaluate'].append(c['expr'].encode('utf-8') + b'\0' + c.get('input', '').encode('utf-8'))
            for pattern, flags in regex_literal_parts(c['expr']):
                subject = c.get('input', '') or 'a1b22c\nAbC aaa😀'
                seeds['regex'].append(pattern.encode('utf-8') + b'\0' + flags.encode() + b'\0' + b'a1b22c\nAbC aaa\xf0\x9f\x98\x80 ' + subject.encode('utf-8')[:64])
    for c in case_blocks('.jsoncases'):
        if 'input' in c:
            seeds['xml_convert'].append(c['input'].encode('utf-8'))
    seeds['expression_parser'] += [e.encode('utf-8') for e in frontend_expressions()]
    for c in case_blocks('.regex'):
        if 'regex' in c and 'subject' in c:
            lit = c['regex']
            last = lit.rfind('/')
            try:
                subject = json.loads(c['subject'])
            except ValueError:
                continue
            seeds['regex'].append(lit[1:last].encode('utf-8') + b'\0' + lit[last + 1:].encode() + b'\0' + subject.encode('utf-8', 'surrogatepass'))
    for r in tsv_rows('format_number.tsv'):
        seeds['pictures'].append(b'n' + r[1].encode('utf-8') + b'\0' + r[0].encode('utf-8'))
    for r in tsv_rows('format_integer.tsv'):
        seeds['pictures'].append(b'i' + r[1].encode('utf-8') + b'\0' + r[0].encode('utf-8'))
    for r in tsv_rows('parse_integer.tsv'):
        seeds['pictures'].append(b'p' + r[1].encode('utf-8') + b'\0' + r[0].encode('utf-8'))
    for r in tsv_rows('format_datetime.tsv'):
        seeds['pictures'].append(b'd' + r[1].encode('utf-8') + b'\0' + r[0].encode('utf-8'))
    for r in tsv_rows('parse_datetime.tsv'):
        seeds['pictures'].append(b't' + r[1].encode('utf-8') + b'\0' + r[0].encode('utf-8'))
    return seeds


def main():
    for target, items in collect().items():
        unique = {}
        for item in items:
            if len(item) <= MAX_BYTES:
                unique[hashlib.sha1(item).hexdigest()] = item
        # Keep the spread of the tables: every n-th item in table order.
        ordered = list(dict.fromkeys(hashlib.sha1(i).hexdigest() for i in items if len(i) <= MAX_BYTES))
        step = max(1, len(ordered) / LIMIT)
        chosen = [ordered[int(k * step)] for k in range(min(LIMIT, len(ordered)))]
        out = os.path.join(SEEDS, target)
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        for name in chosen:
            with open(os.path.join(out, name), 'wb') as f:
                f.write(unique[name])
        print(f'{target}: {len(chosen)} seeds of {len(ordered)}')


if __name__ == '__main__':
    main()
