#pragma once
// Downloads the page starts (a link with `download`, an attachment) go to the user's
// Downloads folder under their suggested name, never over a file there: they are written
// to "name.part" and renamed when complete. They report to the progress strip.
#include <webkit2/webkit2.h>

namespace tovrin::browser {

void keep_page_downloads(WebKitWebContext* web);

} // namespace tovrin::browser
