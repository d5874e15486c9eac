// Test helpers shared by the end-to-end pages: results go to the dev server.
var results = [];
function check(name, ok, detail) {
  results.push({ name: name, ok: !!ok, detail: detail === undefined ? "" : String(detail) });
}
// Sends what was checked since the last report.
function report(suite, extra) {
  var body = Object.assign({ suite: suite, results: results }, extra || {});
  results = [];
  return fetch("/e2e/report", { method: "POST", body: JSON.stringify(body) });
}
function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
function outcome(promise) {
  return promise.then(function (v) { return { ok: true, value: v }; },
                      function (e) { return { ok: false, error: e && e.message !== undefined ? e.message : e }; });
}
// The bridge writes the launch key into the "x-key" header of the caller's own options.
async function launchKey() {
  var opts = {};
  await outcome(__tovrinFolder("folder_check", { id: "x" }, opts));
  return (opts.headers && opts.headers["x-key"]) || null;
}
