// Zoom keys, injected only for windows created with zoom hotkeys enabled.
(function () {
  const step = 0.2
  let level = 1
  function apply(value) {
    level = Math.min(10, Math.max(0.2, value))
    window.__QUARN_INTERNALS__.invoke('plugin:webview|set_webview_zoom', { value: level })
  }
  window.addEventListener('keydown', function (e) {
    if (!(e.metaKey || e.ctrlKey)) return
    if (e.key === '-') apply(level - step)
    else if (e.key === '=' || e.key === '+') apply(level + step)
    else if (e.key === '0') apply(1)
  })
  window.addEventListener(
    'wheel',
    function (e) {
      if (!e.ctrlKey) return
      e.preventDefault()
      apply(e.deltaY < 0 ? level + step : level - step)
    },
    { passive: false }
  )
})()
