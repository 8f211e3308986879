// Delivers one emit to the listeners the program selected (by id) in this page.
Object.defineProperty(window, '__internal_unstable_listeners_function_id__', {
  value: function (eventData, ids) {
    const table = window['__internal_unstable_listeners_object_id__']
    const listeners = (table && table[eventData.event]) || {}
    for (const id of ids) {
      const listener = listeners[id]
      if (listener) {
        eventData.id = id
        window.__QUARN_INTERNALS__.runCallback(listener.handlerId, eventData)
      }
    }
  }
})
