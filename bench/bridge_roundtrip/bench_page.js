// The bridge benchmark, run in the page. The harness defines
// `call(name, payload)` (a promise of the command's result) and
// `finish(results)` before this script; it may set `trivialOnly` (stop after
// the trivial calls) and `trivialCalls` (their number, 3,000 by default).
;(async function () {
  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)]
  const p99 = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length * 0.99)]
  const now = () => performance.now()
  const results = {}

  const N = typeof trivialCalls !== 'undefined' ? trivialCalls : 3000
  for (let i = 0; i < N / 10; i++) await call('version')
  const latencies = []
  const start = now()
  for (let i = 0; i < N; i++) {
    const t = now()
    const v = await call('version')
    latencies.push(now() - t)
    if (v !== '0.2.15') throw new Error('unexpected version ' + v)
  }
  results.calls_per_second = N / ((now() - start) / 1000)
  results.latency_median_ms = median(latencies)
  results.latency_p99_ms = p99(latencies)

  const burst = now()
  const all = await Promise.all(Array.from({ length: N / 3 }, () => call('version')))
  results.in_flight_1000_ms = now() - burst
  results.in_flight_1000_settled = all.filter((v) => v === '0.2.15').length

  // The reference run that only measures the trivial calls.
  if (typeof trivialOnly !== 'undefined' && trivialOnly) return finish(results)

  for (const [label, size, reps] of [['1MiB', 1 << 20, 9], ['10MiB', 10 << 20, 3]]) {
    const bytes = new Uint8Array(size)
    for (let i = 0; i < size; i++) bytes[i] = i & 255
    const up = []
    const down = []
    for (let r = 0; r < reps; r++) {
      let t = now()
      await call('sink', bytes)
      up.push(now() - t)
      t = now()
      const got = await call('source', { size })
      down.push(now() - t)
      const length = got.byteLength !== undefined ? got.byteLength : got.length
      if (length !== size) throw new Error('short download ' + length)
    }
    results['upload_' + label + '_ms'] = median(up)
    results['download_' + label + '_ms'] = median(down)
  }
  finish(results)
})().catch((e) => finish({ error: String(e) }))
