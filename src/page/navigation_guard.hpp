#pragma once
#include <string>
#include <webkit2/webkit2.h>

namespace tovrin::page {

// The guard script for every frame, filled in for this run.
std::string guard_script();

// Keeps the main view on the service without disturbing the page, in three layers:
// the guard script refuses what the page's own navigations (and child frames' links
// and forms aimed at the top) would load; decide-policy
// refuses main-document redirects and decides own pages, the open-link route and other
// schemes; the web-process extension rewrites any other main-document request to a
// foreign address to the refusal scheme, whose failed load hands the address out.
void guard_navigation(WebKitWebView* view, WebKitUserContentManager* ucm);

// Registers the refusal scheme; its loads always fail.
void register_refusal_scheme(WebKitWebContext* web);

// Settings the guard relies on: the Navigation API on (unless TOVRIN_NAVIGATION_API=0),
// link preconnection off so that a refused link opens no connection either.
WebKitSettings* guarded_settings();

} // namespace tovrin::page
