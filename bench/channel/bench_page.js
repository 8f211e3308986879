// The channel benchmark, run in the page. The harness defines
// `stream(kind, count, callbackId)` (a promise that settles once the program
// has been asked to send `count` messages of `kind` to page callback
// `callbackId`) and `finish(results)` before this script. Messages reach
// the callback as { message, index }, then { end: true, index: count }.
;(async function () {
  const I = window.__QUARN_INTERNALS__
  // What arrived of a message: its byte length, its padding's length, or
  // for a small message 1 when it carries its own index.
  function sizeOf(m, index) {
    if (m instanceof ArrayBuffer) return m.byteLength
    if (typeof m.pad === 'string') return m.i === index ? m.pad.length : 0
    return m.data.chunkLength === index ? 1 : 0
  }

  // Time from asking for `count` messages to holding every one of them and
  // the end marker. Large messages may arrive out of order.
  function receive(kind, count) {
    return new Promise((resolve, reject) => {
      const seen = new Uint8Array(count)
      let received = 0
      let bytes = 0
      let end = -1
      const timer = setTimeout(() => {
        reject(new Error(`${kind}: ${received} of ${count} messages after 120 s (end ${end})`))
      }, 120000)
      const start = performance.now()
      const id = I.transformCallback((m) => {
        if (m.end) {
          end = m.index
        } else {
          if (m.index >= count || seen[m.index]) return reject(new Error(`${kind}: index ${m.index} twice or out of range`))
          seen[m.index] = 1
          received++
          bytes += sizeOf(m.message, m.index)
        }
        if (end >= 0 && received === end) {
          const ms = performance.now() - start
          clearTimeout(timer)
          if (end !== count) return reject(new Error(`${kind}: end marker ${end}, expected ${count}`))
          resolve({ ms, bytes })
        }
      })
      stream(kind, count, id).catch((e) => reject(new Error(`${kind}: ${e}`)))
    })
  }

  const results = {}
  // Warm-up: the page's and the program's first runs of each path.
  for (const [kind, count] of [['small', 1000], ['bytes', 10], ['json', 10]]) await receive(kind, count)
  for (const [kind, count, key] of [
    ['small', 10000, 'small_10000'],
    ['bytes', 100, 'bytes_64KiB_100'],
    ['json', 100, 'json_64KiB_100']
  ]) {
    const r = await receive(kind, count)
    results[key + '_ms'] = r.ms
    results[key + '_bytes'] = r.bytes
  }
  finish(results)
})().catch((e) => finish({ error: String(e) }))
