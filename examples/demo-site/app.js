// Shows what the desktop program gives this page, then tells the demo server
// that the page has loaded (the demo script waits for that before its screenshot).
(function () {
  const $ = (id) => document.getElementById(id);
  const desktop = window.isQuarn === true;
  $("is-desktop").textContent = desktop ? "yes (window.isQuarn is true)" : "no (window.isQuarn is absent)";
  $("is-desktop").className = desktop ? "yes" : "no";
  $("user-agent").textContent = navigator.userAgent;
  $("address").textContent = location.href;
  $("loaded-at").textContent = new Date().toLocaleString();

  window.addEventListener("load", () => {
    const report = { isQuarn: desktop, userAgent: navigator.userAgent };
    fetch("/__demo/loaded", { method: "POST", body: JSON.stringify(report) }).catch(() => {});
  });
})();
