// The web view layer's entry to the `ipc` script-message handler, which the
// transport falls back to.
Object.defineProperty(window, 'ipc', {
  value: Object.freeze({
    postMessage: function (message) {
      window.webkit.messageHandlers.ipc.postMessage(message)
    }
  })
})
