// The web view layer's entry to the `ipc` script-message handler, which the
// transport falls back to. Where the web view gives the top frame its own
// post function (it names the posting document to the program), messages go
// through it; the global goes away before any page script runs. Messages
// posted to window.webkit.messageHandlers.ipc directly name no sender and
// are refused.
;(function () {
  const post = window.__VELQUIN_POST_MESSAGE__
  delete window.__VELQUIN_POST_MESSAGE__
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function (message) {
        if (typeof post === 'function') post('ipc', message)
        else window.webkit.messageHandlers.ipc.postMessage(message)
      }
    })
  })
})()
