// Shows what the desktop program gives this page, calls a few native commands
// through the bridge, then tells the demo server what it saw (the demo script
// waits for that before its screenshot).
(function () {
  const $ = (id) => document.getElementById(id);
  const desktop = window.isQuarn === true;
  $("is-desktop").textContent = desktop ? "yes (window.isQuarn is true)" : "no (window.isQuarn is absent)";
  $("is-desktop").className = desktop ? "yes" : "no";
  $("user-agent").textContent = navigator.userAgent;
  $("address").textContent = location.href;
  $("loaded-at").textContent = new Date().toLocaleString();

  // Each call either answers or is refused; both are shown as they come.
  async function callAll() {
    const invoke = window.__QUARN_INTERNALS__.invoke;
    const calls = [
      ["plugin:app|name", {}],
      ["plugin:app|version", {}],
      ["plugin:window|inner_size", {}],
      ["plugin:window|theme", {}],
      ["plugin:path|join", { paths: ["/home", "user", "..", "docs"] }],
      ["plugin:webview|print", {}],
    ];
    const results = {};
    for (const [cmd, args] of calls) {
      try {
        results[cmd] = { ok: await invoke(cmd, args) };
      } catch (e) {
        results[cmd] = { refused: String(e) };
      }
    }
    return results;
  }

  function show(results) {
    const list = $("bridge");
    list.textContent = "";
    for (const [cmd, r] of Object.entries(results)) {
      const dt = document.createElement("dt");
      dt.textContent = cmd;
      const dd = document.createElement("dd");
      dd.className = "mono " + ("ok" in r ? "yes" : "no");
      dd.textContent = "ok" in r ? JSON.stringify(r.ok) : r.refused;
      list.append(dt, dd);
    }
  }

  window.addEventListener("load", async () => {
    const report = { isQuarn: desktop, userAgent: navigator.userAgent };
    if (desktop) {
      report.bridge = await callAll();
      show(report.bridge);
    } else {
      $("bridge").textContent = "only inside Velquin";
    }
    fetch("/__demo/loaded", { method: "POST", body: JSON.stringify(report) }).catch(() => {});
  });
})();
