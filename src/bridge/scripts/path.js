Object.defineProperty(window.__QUARN_INTERNALS__.plugins, 'path', {
  value: Object.freeze({ sep: '/', delimiter: ':' })
})
