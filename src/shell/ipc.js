// The shell's command-invocation entry point: a POST to the tovrin-ipc scheme.
(function () {
  if (window.__TOVRIN_IPC__) return;
  var BASE = "tovrin-ipc://localhost/";
  var invoke = function (cmd, args, opts) {
    var headers = Object.assign({}, (opts && opts.headers) || {});
    var body;
    if (args instanceof Uint8Array || args instanceof ArrayBuffer) {
      body = args;
      headers["content-type"] = "application/octet-stream";
    } else {
      body = JSON.stringify(args === undefined ? {} : args);
      headers["content-type"] = "application/json";
    }
    return fetch(BASE + encodeURIComponent(String(cmd)), {
      method: "POST",
      headers: headers,
      body: body,
    }).then(
      function (res) {
        if (!res.ok) {
          return res.text().then(function (text) {
            throw text;
          });
        }
        var type = res.headers.get("content-type") || "";
        return type.indexOf("application/octet-stream") === 0 ? res.arrayBuffer() : res.json();
      },
      function (err) {
        throw String(err);
      }
    );
  };
  Object.defineProperty(window, "__TOVRIN_IPC__", {
    value: Object.freeze({ invoke: invoke }),
    configurable: false,
    writable: false,
  });
})();
