// Page bridge: the launch key and both entry points live only in the top-level
// document; every document gets the link router.
(function () {
  if (window.__tovrinApp) return;
  window.__tovrinApp = true;
  window.__tovrinAppV = "__VER__";

  var SERVICE_ORIGIN = "https://@TOVRIN_SERVICE_HOST@";
  var shellInvoke = function () {
    var ipc = window.__TOVRIN_IPC__;
    return ipc && typeof ipc.invoke === "function" ? ipc.invoke : null;
  };
  var unavailable = function () {
    return Promise.reject(new Error("unavailable"));
  };

  if (window.top === window) {
    var key = "__KEY__";
    window.__tovrinFolders = true;
    window.__tovrinFolder = function (cmd, args, opts) {
      var invoke = shellInvoke();
      if (!String(cmd).startsWith("folder_") || !invoke) return unavailable();
      if (!opts) opts = {};
      opts.headers = Object.assign({}, opts.headers, { "x-key": key });
      if (!(args instanceof Uint8Array) && !(args instanceof ArrayBuffer)) {
        args = Object.assign({}, args, { key: key });
      }
      return invoke(cmd, args, opts);
    };
    if (__AGENT__) {
      window.__tovrinAgent = function (cmd, args) {
        var invoke = shellInvoke();
        if (!String(cmd).startsWith("agent_") || !invoke) return unavailable();
        return invoke(cmd, Object.assign({}, args, { key: key }));
      };
    }
  }

  var routed = ["http:", "https:", "mailto:", "tg:"];
  var route = function (href) {
    var url;
    try {
      url = new URL(href, location.href);
    } catch (e) {
      return false;
    }
    if (routed.indexOf(url.protocol) < 0) return false;
    location.href = SERVICE_ORIGIN + "/__open?u=" + encodeURIComponent(url.href);
    return true;
  };

  window.open = function (href) {
    if (href) route(String(href));
    return null;
  };

  document.addEventListener(
    "click",
    function (event) {
      var target = event.target;
      if (!target || typeof target.closest !== "function") return;
      var link = target.closest("a[target=_blank], a[target=_new]");
      if (!link || !link.href || link.hasAttribute("download")) return;
      if (route(link.href)) event.preventDefault();
    },
    true
  );
})();
