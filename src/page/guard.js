// Navigation guard, in a script world of its own (the page cannot reach it): a
// top-level navigation to a foreign http(s) address is refused before any request
// leaves, and the address goes to the window, which hands it to the desktop.
(function () {
  var SERVICE_HOST = "__SERVICE_HOST__";
  var DEV = __DEV__;
  var post = function (url) {
    window.webkit.messageHandlers.tovrinGuard.postMessage(url);
  };
  var foreign = function (href) {
    var u;
    try {
      u = new URL(href, location.href);
    } catch (e) {
      return null;
    }
    if (u.protocol !== "http:" && u.protocol !== "https:") return null;
    var host = u.hostname.toLowerCase();
    if (host === SERVICE_HOST || host.endsWith("." + SERVICE_HOST)) return null;
    if (DEV && u.protocol === "http:" && host === "localhost" && u.port === "3100") return null;
    return u.href;
  };

  if (window.top === window) {
    if (!self.navigation) return;
    navigation.addEventListener("navigate", function (event) {
      var url = foreign(event.destination.url);
      if (!url || !event.cancelable) return;
      event.preventDefault();
      post(url);
    });
    return;
  }

  // A child frame's link or form aimed at the top frame. What is missed here (a script
  // setting top.location) is still stopped by the web-process extension, but that way
  // WebKit cancels the page's loads under way.
  var aimsAtTop = function (target) {
    target = (target || "").toLowerCase();
    return target === "_top" || (target === "_parent" && window.parent === window.top);
  };
  var refuse = function (event, href) {
    var url = foreign(href);
    if (!url) return;
    event.preventDefault();
    post(url);
  };
  // Bubbling to the window, after the frame's own handlers had their say.
  window.addEventListener("click", function (event) {
    var link = event.target && event.target.closest ? event.target.closest("a[href]") : null;
    if (link && aimsAtTop(link.target) && !event.defaultPrevented) refuse(event, link.href);
  });
  window.addEventListener("submit", function (event) {
    var form = event.target;
    var submitter = event.submitter;
    var target = (submitter && submitter.getAttribute("formtarget")) || form.target;
    var action = (submitter && submitter.getAttribute("formaction")) || form.action;
    if (aimsAtTop(target) && !event.defaultPrevented) refuse(event, action);
  });
})();
