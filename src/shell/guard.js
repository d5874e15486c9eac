// Navigation guard, top frame, in a script world of its own (the page cannot reach it):
// a top-level navigation to a foreign http(s) address is refused before any request
// leaves, and the address goes to the window, which hands it to the desktop.
(function () {
  var post = function (url) {
    window.webkit.messageHandlers.tovrinGuard.postMessage(url);
  };
  if (!self.navigation) return;
  var SERVICE_HOST = "__SERVICE_HOST__";
  var DEV = __DEV__;
  var own = function (u) {
    var host = u.hostname.toLowerCase();
    if (host === SERVICE_HOST || host.endsWith("." + SERVICE_HOST)) return true;
    return DEV && u.protocol === "http:" && host === "localhost" && u.port === "3100";
  };
  navigation.addEventListener("navigate", function (event) {
    var u;
    try {
      u = new URL(event.destination.url);
    } catch (e) {
      return;
    }
    if ((u.protocol !== "http:" && u.protocol !== "https:") || own(u)) return;
    if (!event.cancelable) return;
    event.preventDefault();
    post(u.href);
  });
})();
