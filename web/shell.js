// What the page needs from where it is opened, apart from what it does:
// where the core's WebAssembly comes from, the service worker that keeps
// the page working offline, and the files an installed page is opened
// with. Served over http or https, the page fetches the module as its own
// file (parex_core.wasm) and registers the service worker; opened from the
// disk (file://), where nothing can be fetched and no worker runs, it loads
// the module as a script of base64 text (parex_core_wasm.js) and does
// without the worker.
"use strict";

(function () {
  const served = location.protocol === "http:" || location.protocol === "https:";

  function loadScript(src) {
    return new Promise((resolve, reject) => {
      const script = document.createElement("script");
      script.src = src;
      script.onload = resolve;
      script.onerror = () => reject(new Error(`${src} could not be loaded`));
      document.head.append(script);
    });
  }

  function fromBase64(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  // The core's module as bytes, for the runtime's wasmBinary.
  async function coreBytes() {
    if (served) {
      const response = await fetch("parex_core.wasm");
      if (!response.ok) throw new Error(`parex_core.wasm: ${response.status}`);
      return new Uint8Array(await response.arrayBuffer());
    }
    await loadScript("parex_core_wasm.js");
    return fromBase64(globalThis.parexCoreWasm);
  }

  // Hands each file the page is opened with ("Open with" on an installed
  // page, where the browser has file handlers) to `open`, one at a time.
  function onLaunch(open) {
    if (!("launchQueue" in window)) return;
    window.launchQueue.setConsumer(async (params) => {
      for (const handle of params.files || []) {
        if (handle.kind === "file") await open(await handle.getFile());
      }
    });
  }

  if (served && "serviceWorker" in navigator) {
    // The page works without it; a browser that refuses it (private
    // windows) keeps the page as it is.
    navigator.serviceWorker.register("sw.js").catch(() => {});
  }

  globalThis.parexShell = { coreBytes, onLaunch };
})();
