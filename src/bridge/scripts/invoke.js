// Callback registry and invoke: every call registers a one-shot result
// callback and a one-shot error callback, each of which removes the other, so
// a call settles exactly once.
(function () {
  const internals = window.__QUARN_INTERNALS__
  const callbacks = new Map()

  // One random 32-bit word per id, drawn a batch at a time: every call takes
  // two ids.
  const ids = new Uint32Array(64)
  let nextId = ids.length
  function uid() {
    if (nextId === ids.length) {
      window.crypto.getRandomValues(ids)
      nextId = 0
    }
    return ids[nextId++]
  }

  function unregisterCallback(id) {
    callbacks.delete(id)
  }

  function transformCallback(callback, once) {
    const id = uid()
    callbacks.set(id, function (data) {
      if (once) unregisterCallback(id)
      return callback && callback(data)
    })
    return id
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id)
    if (callback) {
      callback(data)
    } else {
      console.warn(
        `[Quarn] Couldn't find callback id ${id}. This can happen when the page was reloaded while a command was running.`
      )
    }
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    return protocol + '://localhost/' + encodeURIComponent(filePath)
  }

  // Calls made before the transport exists wait here, in order.
  const queue = []
  let polling = false
  function waitForIpc() {
    if ('ipc' in internals) {
      polling = false
      for (const action of queue.splice(0)) action()
    } else {
      setTimeout(waitForIpc, 50)
    }
  }

  function invoke(cmd, payload = {}, options) {
    return new Promise(function (resolve, reject) {
      const callback = transformCallback(function (r) {
        resolve(r)
        unregisterCallback(error)
      }, true)
      const error = transformCallback(function (e) {
        reject(e)
        unregisterCallback(callback)
      }, true)
      const action = () => internals.ipc({ cmd, callback, error, payload, options })
      if ('ipc' in internals) {
        action()
      } else {
        queue.push(action)
        if (!polling) {
          polling = true
          waitForIpc()
        }
      }
    })
  }

  Object.defineProperty(internals, 'convertFileSrc', { value: convertFileSrc })
  Object.defineProperty(internals, 'transformCallback', { value: transformCallback })
  Object.defineProperty(internals, 'unregisterCallback', { value: unregisterCallback })
  Object.defineProperty(internals, 'runCallback', { value: runCallback })
  Object.defineProperty(internals, 'callbacks', { value: callbacks })
  Object.defineProperty(internals, 'invoke', { value: invoke })
})()
