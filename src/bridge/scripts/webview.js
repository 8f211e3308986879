// Printing goes through the bridge, where the permission table decides.
window.print = function () {
  return window.__QUARN_INTERNALS__.invoke('plugin:webview|print')
}
