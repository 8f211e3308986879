// Entry of the transport: the "brownfield" pattern forwards calls unchanged.
Object.defineProperty(window.__QUARN_INTERNALS__, 'ipc', {
  value: Object.freeze(function ipc(message) {
    window.__QUARN_INTERNALS__.postMessage(message)
  })
})
