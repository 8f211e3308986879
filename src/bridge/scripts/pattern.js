// The bridge pattern in use; frozen so page code cannot switch it.
Object.defineProperty(window.__QUARN_INTERNALS__, '__QUARN_PATTERN__', {
  value: Object.freeze({ pattern: 'brownfield' })
})
