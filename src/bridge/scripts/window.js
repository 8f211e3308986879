// Drag regions: elements marked with data-quarn-drag-region move the window
// when pressed, and a double click toggles maximised.
(function () {
  const attribute = 'data-quarn-drag-region'
  const clickableTags = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY'])
  const clickableRoles = new Set([
    'button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option'
  ])

  function isClickable(el) {
    if (clickableTags.has(el.tagName)) return true
    const editable = el.getAttribute('contenteditable')
    if (editable !== null && editable !== 'false') return true
    const tabindex = el.getAttribute('tabindex')
    if (tabindex !== null && tabindex !== '-1') return true
    const role = el.getAttribute('role')
    return role !== null && clickableRoles.has(role)
  }

  function isDragRegion(event) {
    for (const el of event.composedPath()) {
      if (!(el instanceof Element)) continue
      const value = el.getAttribute(attribute)
      if (value === null) {
        if (isClickable(el)) return false
        continue
      }
      if (value === 'false') return false
      if (value === 'deep') return true
      if (value === '' || value === 'true') return el === event.target
    }
    return false
  }

  let pressed = null
  document.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || (e.detail !== 1 && e.detail !== 2) || !isDragRegion(e)) return
    if (e.detail === 1) {
      e.preventDefault()
      e.stopImmediatePropagation()
      window.__QUARN_INTERNALS__.invoke('plugin:window|start_dragging')
    } else {
      pressed = { x: e.clientX, y: e.clientY }
    }
  })
  document.addEventListener('mouseup', function (e) {
    const at = pressed
    pressed = null
    if (!at || e.button !== 0 || e.detail !== 2) return
    if (e.clientX !== at.x || e.clientY !== at.y || !isDragRegion(e)) return
    window.__QUARN_INTERNALS__.invoke('plugin:window|internal_toggle_maximize')
  })
})()
