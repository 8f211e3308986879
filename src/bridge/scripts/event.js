// Lets the page drop its own callback for a listener; the program's record is
// removed by the `unlisten` command.
Object.defineProperty(window, '__QUARN_EVENT_PLUGIN_INTERNALS__', {
  value: Object.freeze({
    unregisterListener: function (event, eventId) {
      const table = window['__internal_unstable_listeners_object_id__']
      const entry = table && table[event] && table[event][eventId]
      if (entry) window.__QUARN_INTERNALS__.unregisterCallback(entry.handlerId)
    }
  })
})
