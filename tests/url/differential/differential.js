#!/usr/bin/env node
// Differential check of our URL parser against Node.js's URL (a conforming
// WHATWG parser): the web-platform-tests inputs with their bases plus a few
// thousand generated ones go to both, and the serializations (href, or
// failure) must agree. A difference is allowed only when one of the
// exceptions below explains it exactly.
//
// Usage: node differential.js <url_dump> <urltestdata.json> [--count N] [--seed S] [--verbose]

'use strict';

const fs = require('fs');
const { spawnSync } = require('child_process');
const { domainToUnicode } = require('url');

// ---------------------------------------------------------------------------
// Known, reasoned differences. Each rule checks for the exact shape of its
// difference (mostly: undoing the named change on one side gives the other
// side's result), so any other kind of difference is still reported.

// Node 20 bundles ada 2.9 (with its own IDNA code, not ICU). Two rules cover
// later URL Standard changes that our copy of web-platform-tests already
// expects; the others cover places where ada 2.9 departs from the standard's
// algorithm and we follow the standard.
const EXCEPTIONS = [
  {
    name: 'caret-in-path',
    reason:
      "The URL Standard added '^' to the path percent-encode set; " +
      "web-platform-tests expects '%5E' (e.g. \"foo://host/ !\\\"$%&'()*+,-./:;<=>@[\\\\]^_`{|}~\"); " +
      "ada 2.9 leaves '^' as is.",
    explains(c, ours, node) {
      if (ours.href === undefined || node.href === undefined) return false;
      if (!c.input.includes('^') && !(c.base || '').includes('^')) return false;
      return ours.href.replace(/%5E/g, '^') === node.href.replace(/%5E/g, '^');
    },
  },
  {
    name: 'opaque-path-trailing-spaces',
    reason:
      'The URL Standard drops spaces that end an opaque path before a query or fragment; ' +
      'web-platform-tests expects "non-special:opaque  ?hi" -> "non-special:opaque?hi"; ' +
      'ada 2.9 keeps the spaces.',
    explains(c, ours, node) {
      if (ours.href === undefined || node.href === undefined) return false;
      return !/^[^:]*:\//.test(node.href) && node.href.replace(/ +(?=[?#])/, '') === ours.href;
    },
  },
  {
    name: 'opaque-base-with-fragment',
    reason:
      'Against a base with an opaque path only an input starting with "#" is valid (no scheme ' +
      'state); ada 2.9 also accepts inputs that merely contain a "#" (new URL("a#c", "sc:opaque") ' +
      'gives "sc:opaque/a#c", while new URL("a", "sc:opaque") fails).',
    explains(c, ours, node) {
      return c.base !== null && /^[a-z][a-z0-9+.-]*:[^/]/i.test(c.base) &&
          c.input.includes('#') &&
          ours.failure === 'relative URL against a URL with an opaque path' &&
          node.href !== undefined;
    },
  },
  {
    name: 'non-special-final-double-dot',
    reason:
      'A final ".." segment leaves an empty segment in the path (path state: shorten, then ' +
      'append ""), so "sc://h/a/.." and "sc://h/.." both serialize as "sc://h/"; ada 2.9 gives ' +
      '"sc://h" for the second.',
    explains(c, ours, node) {
      if (ours.href === undefined || node.href === undefined) return false;
      const input = c.input.replace(/^[\x00-\x20]+|[\x00-\x20]+$/g, '').replace(/[\t\n\r]/g, '');
      if (!/(^|[/\\])(\.|%2e)(\.|%2e)([?#]|$)/i.test(input)) return false;
      const o = splitHref(ours.href);
      return o.path === '/' && node.href === o.head + o.tail;
    },
  },
  {
    name: 'file-drive-letter-prefix',
    reason:
      'In a file URL ".." keeps the first segment only when it is exactly a drive letter ' +
      '("C:"); ada 2.9 also keeps a longer segment that starts like one, e.g. ' +
      '"file:///x:@a/../y" gives "file:///x:@a/y" there and "file:///y" by the standard.',
    explains(c, ours, node) {
      if (ours.href === undefined || node.href === undefined) return false;
      if (!ours.href.startsWith('file:') || !node.href.startsWith('file:')) return false;
      const o = splitHref(ours.href);
      const n = splitHref(node.href);
      const m = /^\/([A-Za-z][:|][^/]+)(\/.*)$/s.exec(n.path);
      return o.head === n.head && o.tail === n.tail && m !== null && m[2] === o.path;
    },
  },
  {
    name: 'unresolved-dot-segments',
    reason:
      'Dot segments are resolved in every path, also next to a segment that merely starts with ' +
      '"." ("wss://h/a/.]/b/../../c" is "wss://h/a/c", "sc:////.x/a/./b/../../c" is ' +
      '"sc:////.x/c"); ada 2.9 sometimes leaves the path untouched, which no standard ' +
      'serialization can contain.',
    explains(c, ours, node) {
      if (ours.href === undefined || node.href === undefined) return false;
      const n = splitHref(node.href);
      if (!/(^|\/)(\.|%2e){1,2}(\/|$)/i.test(n.path)) return false;
      return n.head + resolveDotSegments(n.path) + n.tail === ours.href;
    },
  },
  {
    name: 'ace-label-decodes-to-ascii',
    reason:
      'UTS #46 (since Unicode 15.1) rejects an "xn--" label whose Punycode decodes to ASCII ' +
      'only; "xn--a-" (a trailing delimiter, nothing encoded) is such a label, which ICU rejects and ' +
      'ada 2.9 accepts.',
    explains(c, ours, node) {
      if (ours.failure !== 'invalid international domain name' || node.href === undefined) {
        return false;
      }
      const host = new URL(node.href).hostname;
      return host.split('.').some((label) => /^xn--.*-$/i.test(label));
    },
  },
  {
    name: 'capital-sharp-s',
    reason:
      'UTS #46 (since Unicode 15.1) maps U+1E9E (capital sharp s) to U+00DF, which ' +
      'nontransitional processing keeps ("\u1E9E.de" is "xn--zca.de"); ada 2.9 maps it to "ss" ' +
      'as the older tables did.',
    explains(c, ours, node) {
      if (ours.href === undefined || node.href === undefined) return false;
      if (!c.input.includes('\u1E9E') && !(c.base || '').includes('\u1E9E')) return false;
      const redone = nodeParse(c.input.replace(/\u1E9E/g, '\u00DF'),
          c.base === null ? null : c.base.replace(/\u1E9E/g, '\u00DF'));
      return redone.href === ours.href;
    },
  },
  {
    name: 'bidi-rule',
    reason:
      'UTS #46 with CheckBidi applies the RFC 5893 rules to every label of a name that has a ' +
      'right-to-left label: "a\u05D0" (a left-to-right label with a Hebrew letter) and ' +
      '"\u0627.\u0661" (a label starting with an Arabic-Indic digit) break them, so ICU and the ' +
      'standard reject them; ada 2.9 accepts them ("xn--a-0hc", "xn--mgb.xn--9hb").',
    explains(c, ours, node) {
      if (ours.failure !== 'invalid international domain name' || node.href === undefined) {
        return false;
      }
      return breaksBidiRule(domainToUnicode(new URL(node.href).hostname));
    },
  },
];

// Bidi classes of the characters the generator puts in hosts; null for any
// other character, so a rule is never applied to letters it does not know.
function bidiClass(ch) {
  const cp = ch.codePointAt(0);
  if (/[a-z]/.test(ch)) return 'L';
  if (/[0-9]/.test(ch) || (cp >= 0x6f0 && cp <= 0x6f9)) return 'EN';
  if (ch === '-') return 'ES';
  if (cp >= 0x5d0 && cp <= 0x5ea) return 'R';
  if (cp >= 0x660 && cp <= 0x669) return 'AN';
  if (cp >= 0x620 && cp <= 0x64a) return 'AL';
  return null;
}

// True when `host` (Unicode) is a Bidi domain name with a label that breaks
// one of the RFC 5893 rules, judged only on characters bidiClass knows.
function breaksBidiRule(host) {
  const labels = host.split('.').filter((l) => l.length > 0).map((l) => Array.from(l).map(bidiClass));
  if (labels.some((l) => l.includes(null))) return false;
  if (!labels.some((l) => l.some((k) => k === 'R' || k === 'AL' || k === 'AN'))) return false;
  return labels.some((l) => {
    const first = l[0];
    const last = l[l.length - 1];
    if (first !== 'L' && first !== 'R' && first !== 'AL') return true;  // rule 1
    if (first === 'L') {
      return l.some((k) => !['L', 'EN', 'ES'].includes(k)) || !['L', 'EN'].includes(last);
    }
    return l.some((k) => k === 'L') || !['R', 'AL', 'EN', 'AN'].includes(last) ||
        (l.includes('EN') && l.includes('AN'));
  });
}

// ---------------------------------------------------------------------------

function splitHref(href) {
  const m = /^([^:]*:(?:\/\/[^/?#]*)?)([^?#]*)(.*)$/s.exec(href);
  return { head: m[1], path: m[2], tail: m[3] };
}

// Removes "." and ".." segments as the path state does.
function resolveDotSegments(path) {
  const isDot = (s) => s === '.' || s.toLowerCase() === '%2e';
  const isDotDot = (s) => ['..', '.%2e', '%2e.', '%2e%2e'].includes(s.toLowerCase());
  const segments = path.split('/').slice(1);
  const out = [];
  segments.forEach((s, i) => {
    const last = i === segments.length - 1;
    if (isDotDot(s)) {
      out.pop();
      if (last) out.push('');
    } else if (isDot(s)) {
      if (last) out.push('');
    } else {
      out.push(s);
    }
  });
  return out.map((s) => '/' + s).join('');
}

function nodeParse(input, base) {
  try {
    const url = base === null ? new URL(input) : new URL(input, base);
    return { href: url.href };
  } catch (e) {
    return { failure: true };
  }
}

// mulberry32: a small deterministic generator, so every run sees the same inputs.
function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const SCHEMES = [
  'http', 'https', 'HTTP', 'hTtPs', 'ws', 'WSS', 'ftp', 'file', 'FILE', 'velquin', 'sc', 'data',
  'blob', 'mailto', 'javascript', 'web+demo', 'a1+-.x', 'non-special', 'ht tp', '1x',
];
const SEPARATORS = [':', '://', ':/', ':\\\\', ':///', ':\\/', ':/\\', '://\t/', ':\n//', ':////'];
const USERINFO = [
  '', '', '', 'user@', 'user:pass@', 'u:p:q@', '@', 'a@b@', '%40@', ':@', 'us er@', 'Ü:ß@',
  'a%zz@', 'a/b@', 'x:@', ':pw@',
];
const HOSTS = [
  'example.com', 'EXAMPLE.COM', 'Velquin.App', 'localhost', 'localhost.', 'LOCALHOST',
  '127.0.0.1', '0x7f.1', '2130706433', '0177.0.0.1', '0x7F.0.0.0x1', '1.2.3', '1.2', '256.0.0.1',
  '1.2.3.4.5', '0x100000000', '4294967295', '4294967296', '09', '08.1', 'foo.09', 'foo.0x',
  '0x', '0X', '0xg', '1.2.3.4.', '1.2.3.4..', '.1.2.3.4', '1..2', '0..0x300', '999999999999999999',
  '[::1]', '[::]', '[1:2:3:4:5:6:7:8]', '[1::2:0:0:3:4]', '[::ffff:1.2.3.4]', '[::1.2.3.4]',
  '[1:0:0:2:0:0:0:3]', '[::1', '[:1]', '[1::2::3]', '[0:0::0:0:8]', '[::1.2.3.04]',
  '[::1.2.3]', '[1:2:3:4:5:6:7:8:9]', '[FFFF::]', '[::127.0.0.1]', '[v1.x]',
  'bücher.de', 'faß.de', '☃.net', 'xn--nxasmq6b', '例え.テスト', 'ＡＢＣ.com', 'a。b', 'a．b',
  'a%2Eb', '%41.com', 'a%zzb', 'a b', 'a<b', '-x-', 'ab--c', 'xn--', 'xn--a', 'xn--ls8h', '💩',
  '', 'x_y', 'a\u200Db', 'a\u200Cb', 'אב', 'א1', 'aא', 'ا١', '%C3%BC', '%ff', 'a..b', '.', '..',
  'a%00b', 'a\u00ADb', 'Ⅻ.com', 'ǅ', '\u0130', 'ß', 'ς', '\uFB01', 'a^b', 'a|b', 'a%25b',
  '\u1E9E.de', 'xn--a-', 'xn--zca', 'XN--LS8H', 'xn--ls8h.xn--', '\u{1E5D0}.com', 'a\uFF0Eb',
];
const PORTS = ['', '', '', ':', ':80', ':443', ':8080', ':0', ':65535', ':65536', ':08', ':x',
  ': 1', ':21', ':0000000000080'];
const PATHS = [
  '', '/', '/a/b', '/a/../b', '/./a', '/%2e%2E/x', '/.%2e/', '\\a\\b', '/a b', '/ü', '/a%zz',
  '/a%2fb', '/`{}|', '/C:/x', '/C|/x', '//x', '/..', 'a/b', '/a/./b/../../c', '/%2e',
  '/a\u0000b', '/\u00A0', '/..\\..', '/./././', '/a?b', '/%',
];
const QUERIES = ['', '', '?', '?a=b', '?a b\'"<>', '??x', '?ü', '?%zz', '?a#b'];
const FRAGMENTS = ['', '', '#', '#f', '#a b`', '##', '#ü<>'];
const BASES = [
  'http://example.com/a/b/c?q#f', 'https://u:p@h:8/x', 'file:///C:/a/b', 'file://host/a',
  'file:///', 'sc://h/a/b', 'sc:opaque', 'sc:/a/b', 'velquin://auth/callback', 'data:text/plain,x',
  'http://[::1]/', 'ws://h/', 'about:blank',
];
const RELATIVES = [
  '', 'a', './a', '../a', '/a', '//h/a', '\\\\h\\a', '?q', '#f', 'C|/x', '/C:/../x', '..',
  '%2e%2e/x', 'http:a', 'http:/a', 'HTTP://x', 'file:a', 'file:/', 'file:..', 'sc:a', ':', 'a:b',
  '..\\..', '/..//a', '\\\\?\\C:', 'c:', 'C:/', '/c|', '//', '///', 'a?b#c', ' a ', '\ta\nb',
];

// Tokens for free-form inputs that walk the parser's states in odd orders.
const SOUP = [
  'a', 'A', 'x', '1', '0', '0x', '9', ':', '/', '//', '\\', '?', '#', '@', '[', ']', '.', '..',
  '%', '%2e', '%2E', '%41', '%ff', '-', '+', ' ', '\t', '\n', 'ü', 'ß', 'xn--', 'C:', 'c|',
  'http:', 'file:', 'sc:', '::', '1.2', '255', '[::', '\u3002', '^', '`', '{', "'", '"', '<',
];

function pick(r, list) {
  return list[Math.floor(r() * list.length)];
}

function mutate(r, s) {
  const chars = Array.from(s);
  const edits = Math.floor(r() * 3);
  for (let i = 0; i < edits; i++) {
    const at = Math.floor(r() * (chars.length + 1));
    switch (Math.floor(r() * 7)) {
      case 0: chars.splice(at, 0, pick(r, ['\t', '\n', '\r'])); break;
      case 1: chars.splice(at, 0, pick(r, ['%', '%2', '%25', '%2e', '%2F', '%41'])); break;
      case 2: if (chars[at] === '/') chars[at] = '\\'; else chars.splice(at, 0, '\\'); break;
      case 3: if (at < chars.length) chars[at] = flipCase(chars[at]); break;
      case 4: chars.unshift(pick(r, [' ', '\u0000', '\u001F', '  '])); break;
      case 5: chars.push(pick(r, [' ', '\u0001', '\t'])); break;
      default: chars.splice(at, 0, pick(r, ['@', ':', '.', '/', '?', '#', '[', ']'])); break;
    }
  }
  return chars.join('');
}

function flipCase(ch) {
  const up = ch.toUpperCase();
  return up === ch ? ch.toLowerCase() : up;
}

function generate(count, seed) {
  const r = rng(seed);
  const cases = [];
  for (let i = 0; i < count; i++) {
    if (r() < 0.15) {
      const n = Math.floor(r() * 16);
      let soup = '';
      for (let k = 0; k < n; k++) soup += pick(r, SOUP);
      cases.push({ input: soup, base: r() < 0.5 ? pick(r, BASES) : null });
      continue;
    }
    if (r() < 0.3) {
      let rel = pick(r, RELATIVES);
      if (r() < 0.5) rel += pick(r, PATHS) + pick(r, QUERIES) + pick(r, FRAGMENTS);
      cases.push({ input: r() < 0.5 ? mutate(r, rel) : rel, base: pick(r, BASES) });
      continue;
    }
    const url = pick(r, SCHEMES) + pick(r, SEPARATORS) + pick(r, USERINFO) + pick(r, HOSTS) +
        pick(r, PORTS) + pick(r, PATHS) + pick(r, QUERIES) + pick(r, FRAGMENTS);
    cases.push({ input: r() < 0.5 ? mutate(r, url) : url, base: r() < 0.1 ? pick(r, BASES) : null });
  }
  return cases;
}

function wptCases(file) {
  const data = JSON.parse(fs.readFileSync(file, 'utf8'));
  return data.filter((c) => typeof c === 'object').map((c) => ({ input: c.input, base: c.base }));
}

function runDump(dumpExe, cases) {
  // Lone surrogates cannot travel as UTF-8; a browser turns them into U+FFFD
  // before parsing, and Node's URL does the same.
  const lines = cases.map((c) => JSON.stringify({
    input: c.input.toWellFormed(),
    base: c.base === null ? null : c.base.toWellFormed(),
  }));
  const res = spawnSync(dumpExe, [], { input: lines.join('\n') + '\n', maxBuffer: 1 << 28 });
  if (res.status !== 0) {
    throw new Error(`url_dump failed: status ${res.status} ${res.stderr}`);
  }
  const out = res.stdout.toString('utf8').split('\n').filter((l) => l.length > 0);
  if (out.length !== cases.length) {
    throw new Error(`url_dump returned ${out.length} results for ${cases.length} inputs`);
  }
  return out.map((l) => JSON.parse(l));
}

function main() {
  const args = process.argv.slice(2);
  const verbose = args.includes('--verbose');
  const option = (name, fallback) => {
    const at = args.indexOf(name);
    return at >= 0 ? Number(args[at + 1]) : fallback;
  };
  const count = option('--count', 5000);
  const seed = option('--seed', 0x5eed);
  const positional = args.filter((a, i) => !a.startsWith('--') &&
      !(i > 0 && ['--count', '--seed'].includes(args[i - 1])));
  if (positional.length !== 2) {
    console.error('usage: differential.js <url_dump> <urltestdata.json> [--count N] [--seed S] [--verbose]');
    process.exit(2);
  }
  const [dumpExe, wptFile] = positional;

  const cases = [
    ...wptCases(wptFile).map((c) => ({ ...c, origin: 'wpt' })),
    ...generate(count, seed).map((c) => ({ ...c, origin: 'generated' })),
  ];
  const ours = runDump(dumpExe, cases);

  let agree = 0;
  const explained = new Map();
  const unexplained = [];
  cases.forEach((c, i) => {
    const node = nodeParse(c.input, c.base);
    const mine = ours[i];
    const same = (node.failure && mine.failure !== undefined) ||
        (node.href !== undefined && node.href === mine.href);
    if (same) {
      agree++;
      return;
    }
    const rule = EXCEPTIONS.find((e) => e.explains(c, mine, node));
    const entry = { case: c, ours: mine, node };
    if (rule) {
      if (!explained.has(rule.name)) explained.set(rule.name, { reason: rule.reason, cases: [] });
      explained.get(rule.name).cases.push(entry);
    } else {
      unexplained.push(entry);
    }
  });

  const show = (e) => `  ${e.case.origin} input=${JSON.stringify(e.case.input)} base=${
    JSON.stringify(e.case.base)}\n    ours=${JSON.stringify(e.ours)}\n    node=${
    JSON.stringify(e.node)}`;
  for (const [name, { reason, cases: list }] of explained) {
    console.log(`exception ${name}: ${list.length} input(s) — ${reason}`);
    if (verbose) list.forEach((e) => console.log(show(e)));
  }
  for (const e of unexplained) console.log(`DIFFERENCE\n${show(e)}`);
  const explainedCount = [...explained.values()].reduce((n, v) => n + v.cases.length, 0);
  console.log(`url differential: ${cases.length} inputs, ${agree} agree, ${explainedCount} ` +
      `documented exceptions, ${unexplained.length} differences`);
  process.exit(unexplained.length === 0 ? 0 : 1);
}

main();
