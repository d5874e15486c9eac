/*
 * Saves the downloads a web context starts, following each through its signals with state attached
 * to the WebKitDownload itself. Deciding the destination creates a partial file under a free name;
 * the data goes there, and only a finished download is renamed to its final name. A failure
 * deletes the partial file and closes the progress report with the error. The handlers rely on the
 * state being attached when the download starts, before any other signal is handled.
 */
#include "browser/page_downloads.hpp"

#include "browser/download_name.hpp"
#include "core/log.hpp"
#include "core/progress.hpp"
#include "platform/dirs.hpp"
#include "platform/new_file.hpp"

#include <optional>
#include <unistd.h>

namespace tovrin::browser {

namespace {

namespace fs = std::filesystem;

// One download's state, owned by its WebKitDownload.
struct PageDownload {
    fs::path folder;
    std::string name; // as suggested, made safe
    // Empty until the file is reserved; later handlers take that to mean there is nothing on disk
    // to delete or rename.
    fs::path part;
    std::optional<ProgressReport> report;
    // Set once a failure has been reported, so the signals that still follow do not report it
    // again.
    bool failed = false;
};

// Valid only for a download that went through download_started: the pointer is not checked for
// null.
PageDownload& state_of(WebKitDownload* download) {
    return *static_cast<PageDownload*>(g_object_get_data(G_OBJECT(download), "tovrin-download"));
}

fs::path part_of(const fs::path& file) {
    return {file.string() + std::string(partial_suffix)};
}

// Neither the name nor its partial file may exist, unless that partial file is `own`.
std::optional<std::string> free_name(const fs::path& folder, const std::string& name,
                                     const fs::path& own = {}) {
    return first_free_name(name, [&](const std::string& candidate) {
        const fs::path part = part_of(folder / candidate);
        // The partial name counts too, because a download still running holds only that one.
        return platform::has_metadata(folder / candidate) ||
               (part != own && platform::has_metadata(part));
    });
}

// Creates the partial file of the first free name, so no other download takes it.
Result<fs::path> reserve_part(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (;;) {
        auto candidate = free_name(folder, name);
        if (!candidate)
            return fail("too many files named " + name);
        fs::path part = part_of(folder / *candidate);
        auto created = platform::create_new_file(part);
        if (!created)
            return fail(created.error());
        // False means the name was taken between the check and the creation, so the search starts
        // over.
        if (*created)
            return part;
    }
}

// Moves the complete file to the first free name; a file that appeared meanwhile stays.
Result<fs::path> settle(const PageDownload& d) {
    for (;;) {
        // The search starts from the suggested name, not the reserved one, and must overlook the
        // download's own partial file, or that would make its name look taken. If "report (1).pdf"
        // was reserved and "report.pdf" has since gone, the file is saved as "report.pdf".
        auto candidate = free_name(d.folder, d.name, d.part);
        if (!candidate)
            return fail("too many files named " + d.name);
        fs::path target = d.folder / *candidate;
        auto moved = platform::rename_no_replace(d.part, target);
        if (!moved)
            return fail(moved.error());
        if (*moved)
            return target;
    }
}

gboolean decide_destination(WebKitDownload* download, char* suggested, gpointer) {
    auto& d = state_of(download);
    d.name = safe_download_name(suggested ? suggested : "");
    auto folder = platform::downloads_dir();
    auto part = folder ? reserve_part(*folder, d.name) : fail("unknown path");
    // The strip names the file as it will be saved, "report (1).pdf" beside "report.pdf".
    const std::string shown = part
                                  ? part->filename().string().substr(
                                        0, part->filename().string().size() - partial_suffix.size())
                                  : d.name;
    d.report.emplace("Загрузка файла «" + shown + "»");
    if (!part) {
        // Set before the cancel, which makes WebKit emit "failed": that handler would otherwise
        // finish the report a second time, with the cancellation's message in place of this error.
        d.failed = true;
        d.report->finish(part.error());
        webkit_download_cancel(download);
        return TRUE;
    }
    d.folder = *folder;
    d.part = *part;
    // The reserved partial file already exists, and WebKit fails a download whose destination
    // exists unless overwriting is allowed.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, d.part.c_str());
    return TRUE;
}

void received_data(WebKitDownload* download, guint64, gpointer) {
    auto& d = state_of(download);
    if (!d.report)
        return;
    // Stays empty when there is no response or its length is 0, so the progress has no known
    // total.
    std::optional<uint64_t> total;
    if (WebKitURIResponse* response = webkit_download_get_response(download))
        if (guint64 length = webkit_uri_response_get_content_length(response))
            total = length;
    d.report->advance(webkit_download_get_received_data_length(download), total);
}

// The last segment of the address, for a download that failed before it had a name.
std::string name_from_address(WebKitDownload* download) {
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
    if (!parsed)
        return safe_download_name("");
    g_autofree char* base = g_path_get_basename(g_uri_get_path(parsed));
    g_uri_unref(parsed);
    return safe_download_name(base);
}

void failed(WebKitDownload* download, GError* error, gpointer) {
    auto& d = state_of(download);
    if (d.failed)
        return;
    d.failed = true;
    if (!d.part.empty())
        ::unlink(d.part.c_str());
    log::warning(std::string("page download failed: ") + error->message);
    // Without a report the failure came before a destination was decided, so one is opened here
    // just to show the error.
    if (!d.report)
        d.report.emplace("Загрузка файла «" + name_from_address(download) + "»");
    d.report->finish(error->message);
}

void finished(WebKitDownload* download, gpointer) {
    auto& d = state_of(download);
    // WebKit emits "finished" after a failure as well. Past this check the report exists, since
    // decide_destination creates it before setting the partial path.
    if (d.failed || d.part.empty())
        return;
    auto file = settle(d);
    if (!file) {
        log::warning("page download not kept: " + file.error());
        d.report->finish(file.error());
        return;
    }
    log::info("page download saved");
    d.report->finish_saved(*file);
}

void download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    // The download frees this state when it is destroyed; it must be in place before the handlers
    // below can run.
    g_object_set_data_full(
        G_OBJECT(download), "tovrin-download", new PageDownload,
        +[](gpointer p) { delete static_cast<PageDownload*>(p); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), nullptr);
    g_signal_connect(download, "received-data", G_CALLBACK(received_data), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(finished), nullptr);
}

} // namespace

void keep_page_downloads(WebKitWebContext* web) {
    g_signal_connect(web, "download-started", G_CALLBACK(download_started), nullptr);
}

} // namespace tovrin::browser
