/*
 * Fetches a URL over HTTP into memory with libcurl, and supplies the origin, target directory,
 * name check and SHA-256 that go with such a download. fetch_bytes wraps the transfer in a
 * ProgressReport, which libcurl feeds through a callback while the body grows in a string.
 * Failures come back as error text in a Result.
 */
#include "agent/download.hpp"

#include "core/config.hpp"
#include "core/env.hpp"
#include "core/progress.hpp"
#include "core/token.hpp"
#include "platform/dirs.hpp"

#include <curl/curl.h>
#include <libsoup/soup.h>
#include <memory>
#include <mutex>
#include <sodium.h>

namespace tovrin {

namespace fs = std::filesystem;

std::string download_base() {
    return dev_mode() ? std::string(config::dev_origin) : config::service_origin();
}

Result<fs::path> download_directory() {
    auto data = platform::data_dir();
    if (!data)
        return fail("unknown path");
    // An existing directory is no error for create_directories, so repeated calls give the same
    // path.
    fs::path dir = *data / "bin";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        return fail(sys_error_text(ec.value()));
    return dir;
}

namespace {

// libcurl aborts the transfer unless the callback returns the full byte count it was handed.
size_t collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// A total of 0 means the size is not known, so it is passed on as nullopt. Returning anything but
// 0 would abort the transfer.
int report_transfer(void* report, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    static_cast<ProgressReport*>(report)->advance(
        static_cast<uint64_t>(now),
        total > 0 ? std::optional<uint64_t>(static_cast<uint64_t>(total)) : std::nullopt);
    return 0;
}

// libcurl's global setup has to precede its other calls; call_once keeps concurrent first
// downloads from running it twice.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<std::string> fetch(const std::string& url, ProgressReport& report) {
    global_init();
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return fail("сеть: curl_easy_init failed");
    std::string body;
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 10L);
    // Keeps libcurl from using signals for timeouts, which is unsuitable in a process with several
    // threads.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are limited separately, so a server cannot send the transfer on to another scheme
    // such as file.
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (report.active()) {
        curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, report_transfer);
        curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &report);
        // libcurl leaves the progress callback off until NOPROGRESS is cleared.
        curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    }
    CURLcode rc = curl_easy_perform(curl.get());
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    std::string description = *errbuf ? errbuf : curl_easy_strerror(rc);
    // Status 0 means no response arrived. Too many redirects is singled out because the last
    // status is then a 3xx, which the next check would otherwise report as a plain HTTP error.
    if (rc != CURLE_OK && (status == 0 || rc == CURLE_TOO_MANY_REDIRECTS))
        return fail("сеть: " + description);
    if (status < 200 || status > 299)
        return fail(url + ": HTTP " + std::to_string(status) + " " +
                    soup_status_get_phrase(static_cast<guint>(status)));
    // A 2xx status with a failed transfer means the body broke off, so the partial bytes are
    // dropped.
    if (rc != CURLE_OK)
        return fail(description);
    return body;
}

} // namespace

Result<std::string> fetch_bytes(const std::string& url, const std::string& progress_label) {
    ProgressReport report(progress_label);
    auto body = fetch(url, report);
    report.finish(body ? std::string() : body.error());
    return body;
}

// Any ".." is refused, even inside a name: "a..b" fails, "a.b" passes.
bool plain_file_name(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find("..") == std::string::npos;
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return to_hex(digest, sizeof digest);
}

} // namespace tovrin
