// The transport: posts calls to the program over the ipc:// scheme, and falls
// back for good to the `ipc` script message once that scheme fails in this
// page (for example under a content-security policy that forbids it).
// The invoke key lives only in this closure: no global property holds it.
(function () {
  const invokeKey = __VQ_INVOKE_KEY__
  let customProtocolIpcFailed = false

  function encodePayload(payload) {
    if (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload) || Array.isArray(payload)) {
      const bytes = Array.isArray(payload) ? new Uint8Array(payload) : payload
      return { contentType: 'application/octet-stream', data: bytes }
    }
    return { contentType: 'application/json', data: toJson(payload) }
  }

  function toJson(value) {
    return JSON.stringify(value, function (_key, v) {
      if (v instanceof Map) return Object.fromEntries(v.entries())
      if (v instanceof Uint8Array) return Array.from(v)
      if (v instanceof ArrayBuffer) return Array.from(new Uint8Array(v))
      if (typeof v === 'object' && v !== null && '__QUARN_TO_IPC_KEY__' in v) {
        return v['__QUARN_TO_IPC_KEY__']()
      }
      return v
    })
  }

  function decode(response, callback, error) {
    const id = response.headers.get('Quarn-Response') === 'ok' ? callback : error
    const type = (response.headers.get('Content-Type') || '').split(',')[0].trim()
    if (type === 'application/json') return response.json().then((r) => [id, r])
    if (type === 'text/plain') return response.text().then((r) => [id, r])
    return response.arrayBuffer().then((r) => [id, r])
  }

  function sendOverScheme(message) {
    const { cmd, callback, error, payload, options } = message
    const { contentType, data } = encodePayload(payload)
    // A plain record when the caller adds no headers of its own: it costs the
    // page less than a Headers object built up by set().
    let headers
    if (options && options.headers) {
      headers = new Headers(options.headers)
      headers.set('Content-Type', contentType)
      headers.set('Quarn-Callback', String(callback))
      headers.set('Quarn-Error', String(error))
      headers.set('Quarn-Invoke-Key', invokeKey)
    } else {
      headers = {
        'Content-Type': contentType,
        'Quarn-Callback': String(callback),
        'Quarn-Error': String(error),
        'Quarn-Invoke-Key': invokeKey
      }
    }
    fetch(window.__QUARN_INTERNALS__.convertFileSrc(cmd, 'ipc'), {
      method: 'POST',
      body: data,
      headers
    })
      .then((response) => decode(response, callback, error))
      .then(
        // A throwing page callback must not resend the call.
        ([id, result]) => window.__QUARN_INTERNALS__.runCallback(id, result),
        (e) => {
          console.warn(
            'IPC custom protocol failed, Quarn will now use the postMessage interface instead',
            e
          )
          customProtocolIpcFailed = true
          sendOverMessage(message)
        }
      )
  }

  // A byte payload written as a plain array of numbers: the replacer would
  // run once per byte. Same text as toJson gives; pages that give bytes their
  // own toJSON keep the general path.
  function bytesJson(payload) {
    if (!(payload instanceof Uint8Array || payload instanceof ArrayBuffer)) return null
    if (typeof payload.toJSON === 'function') return null
    const bytes = payload instanceof ArrayBuffer ? new Uint8Array(payload) : payload
    return JSON.stringify(Array.from(bytes))
  }

  function sendOverMessage(message) {
    const { cmd, callback, error, payload, options } = message
    const head = {
      cmd,
      callback,
      error,
      options: Object.assign({}, options, { customProtocolIpcBlocked: customProtocolIpcFailed })
    }
    const bytes = bytesJson(payload)
    const text =
      bytes === null
        ? toJson(Object.assign(head, { payload, __QUARN_INVOKE_KEY__: invokeKey }))
        : toJson(head).slice(0, -1) +
          ',"payload":' +
          bytes +
          ',"__QUARN_INVOKE_KEY__":' +
          JSON.stringify(invokeKey) +
          '}'
    window.ipc.postMessage(text)
  }

  function postMessage(message) {
    if (customProtocolIpcFailed) sendOverMessage(message)
    else sendOverScheme(message)
  }

  Object.defineProperty(window.__QUARN_INTERNALS__, 'postMessage', { value: postMessage })
})()
