// Tells the page it runs inside the desktop program and creates the bridge's
// namespace object. Runs first, at document start, in the top frame only.
(function () {
  Object.defineProperty(window, 'isQuarn', { value: true, enumerable: true })
  if (window.__QUARN_INTERNALS__ === undefined) {
    Object.defineProperty(window, '__QUARN_INTERNALS__', { value: { plugins: {} } })
  }
})()
