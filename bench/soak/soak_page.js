// The soak, run in every document the window loads. Before this script the
// page server sets `page` ('a' or 'b') and the harness defines:
//   call()                    one trivial call: a promise of "0.2.15"
//   listen(event, callback)   a promise, settled once the listener is in place
//   emit(event, payload)      a promise, settled once the emit is done
//   stream(sizes, onMessage)  asks for one channel carrying messages of these
//                             sizes ({ kind: 'json' | 'bytes', size }); onMessage
//                             gets { message, index }, then { end: true, index }
// The document asks the server for its next step, takes it and reports, until
// the server ends the soak. Navigations and web-process restarts start a new
// document, which goes on from the step the server is at.
;(async function () {
  const doc = Math.random().toString(36).slice(2) + Date.now().toString(36)
  const post = (path, body) => fetch(path, { method: 'POST', body: JSON.stringify(body) })
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

  // n tasks, at most `inflight` of them at a time.
  async function pool(n, inflight, task) {
    let next = 0
    async function worker() {
      while (next < n) await task(next++)
    }
    await Promise.all(Array.from({ length: Math.min(n, inflight) }, worker))
  }
  async function until(test, ms, what) {
    const end = performance.now() + ms
    while (!test()) {
      if (performance.now() > end) throw new Error(what())
      await sleep(5)
    }
  }

  // Mixed sizes: pushed by script (small JSON, small bytes) and fetched by the
  // page (large JSON, large bytes), a little different for every channel.
  function channelSizes(i) {
    const f = 1 + (i % 5)
    return [
      { kind: 'json', size: 100 * f },
      { kind: 'bytes', size: 200 * f },
      { kind: 'json', size: 9000 * f },
      { kind: 'bytes', size: 8000 * f },
      { kind: 'json', size: 50 }
    ]
  }
  // Bytes pulled over the script-message transport arrive as an array of
  // numbers, the way that transport carries raw results.
  function matches(message, want) {
    if (want.kind === 'bytes') {
      if (Array.isArray(message)) return message.length === want.size
      return message instanceof ArrayBuffer && message.byteLength === want.size
    }
    return message && message.s === want.size && JSON.stringify(message).length === want.size
  }

  let pings = 0
  await listen('soak://ping', () => {
    pings++
  })

  const steps = {
    async calls(step) {
      await pool(step.n, step.inflight, async () => {
        const v = await call()
        if (v !== '0.2.15') throw new Error('a call answered ' + JSON.stringify(v))
      })
      return { calls: step.n }
    },
    async events(step) {
      const before = pings
      await pool(step.n, step.inflight, (i) => emit('soak://ping', { i }))
      await until(
        () => pings - before >= step.n,
        20000,
        () => `events: ${pings - before} of ${step.n} arrived`
      )
      return { events: step.n }
    },
    async channels(step) {
      let messages = 0
      await pool(step.n, step.inflight, (i) => {
        const sizes = channelSizes(i)
        return new Promise((resolve, reject) => {
          const seen = new Set()
          let end = -1
          const timer = setTimeout(() => reject(new Error(`channel ${i}: ${seen.size} messages, end ${end}`)), 30000)
          stream(sizes, (m) => {
            if (m.end) {
              end = m.index
            } else if (!matches(m.message, sizes[m.index]) || seen.has(m.index)) {
              reject(new Error(`channel ${i}: message ${m.index} is not the one sent`))
            } else {
              seen.add(m.index)
            }
            if (end >= 0 && seen.size === end) {
              clearTimeout(timer)
              if (end !== sizes.length) reject(new Error(`channel ${i}: end marker ${end}`))
              messages += end
              resolve()
            }
          }).catch(reject)
        })
      })
      return { channels: step.n, messages }
    }
  }

  for (;;) {
    const step = await fetch('/next?doc=' + doc + '&page=' + page, { cache: 'no-store' }).then((r) => r.json())
    if (step.action === 'wait') {
      await sleep(50)
      continue
    }
    if (step.action === 'goto') {
      location.href = '/' + step.page
      return
    }
    if (step.action === 'end') return
    const result = await steps[step.action](step)
    await post('/done', Object.assign({ step: step.index }, result))
  }
})().catch((e) => fetch('/done', { method: 'POST', body: JSON.stringify({ error: String(e) + ' ' + ((e && e.stack) || '') }) }))
