// The labels of the window and web view this page is shown in.
Object.defineProperty(window.__QUARN_INTERNALS__, 'metadata', {
  value: {
    currentWindow: { label: __VQ_WINDOW_LABEL__ },
    currentWebview: { label: __VQ_WEBVIEW_LABEL__ }
  }
})
