// Test helpers shared by the end-to-end pages: results go to the dev server.
var results = [];
function check(name, ok, detail) {
  results.push({ name: name, ok: !!ok, detail: detail === undefined ? "" : String(detail) });
}
function report(suite, extra) {
  var body = Object.assign({ suite: suite, results: results }, extra || {});
  return fetch("/e2e/report", { method: "POST", body: JSON.stringify(body) });
}
function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
function outcome(promise) {
  return promise.then(function (v) { return { ok: true, value: v }; },
                      function (e) { return { ok: false, error: e && e.message !== undefined ? e.message : e }; });
}
// Captures what the shell's transport sends, by wrapping fetch.
var sent = [];
var realFetch = window.fetch.bind(window);
window.fetch = function (url, init) {
  if (String(url).indexOf("tovrin-ipc:") === 0) sent.push({ url: String(url), init: init });
  return realFetch(url, init);
};
function capturedKey() {
  for (var i = sent.length - 1; i >= 0; i--) {
    var h = sent[i].init && sent[i].init.headers;
    if (h && h["x-key"]) return h["x-key"];
  }
  return null;
}
