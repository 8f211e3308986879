// The bridge pattern in use, from the configuration; frozen so page code
// cannot switch it.
Object.defineProperty(window.__QUARN_INTERNALS__, '__QUARN_PATTERN__', {
  value: Object.freeze({ pattern: __VQ_PATTERN__ })
})
