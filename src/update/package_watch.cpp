/*
 * Notices when the running program's executable is replaced and reports a newer version through a
 * callback. A file event starts a timer, the timer's end runs the new file with --version, and the
 * output is parsed and compared with the running version. The callbacks hold a plain pointer to
 * the watch, so the destructor has to stop the timer, the monitor and a pending read.
 */
#include "update/package_watch.hpp"

#include "core/config.hpp"
#include "core/log.hpp"
#include "update/version.hpp"

namespace tovrin::update {

namespace {

// dpkg writes the new file beside the old one and renames it over; the version is read
// once the events have been quiet this long.
constexpr guint settle_ms = 1000;

} // namespace

std::string updated_text(const std::string& version) {
    return std::string(config::product_name) + " обновлена до " + version + ".";
}

std::optional<std::string> version_from_output(std::string_view output) {
    const std::string prefix = std::string(config::product_name) + " ";
    if (!output.starts_with(prefix))
        return std::nullopt;
    output.remove_prefix(prefix.size());
    // Without a newline find gives npos, and substr then takes the rest of the text.
    std::string_view version = output.substr(0, output.find('\n'));
    // Compared with itself only to learn whether the text is accepted as a version; the order does
    // not matter.
    if (!compare_versions(version, version))
        return std::nullopt;
    return std::string(version);
}

PackageWatch::PackageWatch(std::filesystem::path executable, std::string running,
                           std::function<void(const std::string&)> newer)
    : executable_(std::move(executable)), running_(std::move(running)), newer_(std::move(newer)),
      cancel_(g_cancellable_new()) {
    // With an empty path nothing is watched: monitor_ stays null, which the destructor allows for.
    if (executable_.empty())
        return;
    g_autoptr(GFile) file = g_file_new_for_path(executable_.c_str());
    g_autoptr(GError) error = nullptr;
    monitor_.reset(g_file_monitor_file(file, G_FILE_MONITOR_NONE, cancel_.get(), &error));
    if (!monitor_) {
        log::warning("cannot watch " + executable_.string() + ": " + error->message);
        return;
    }
    g_signal_connect(monitor_.get(), "changed", G_CALLBACK(on_changed), this);
}

PackageWatch::~PackageWatch() {
    // A read still under way then finishes with an error, and on_version returns before it uses
    // the pointer to this object.
    g_cancellable_cancel(cancel_.get());
    if (settle_)
        g_source_remove(settle_);
    if (monitor_) {
        g_signal_handlers_disconnect_by_data(monitor_.get(), this);
        g_file_monitor_cancel(monitor_.get());
    }
}

void PackageWatch::on_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self) {
    auto* watch = static_cast<PackageWatch*>(self);
    // Each event restarts the wait: with events at 0, 400 and 900 ms the version is asked at 1900
    // ms, once for the whole replacement.
    if (watch->settle_)
        g_source_remove(watch->settle_);
    watch->settle_ = g_timeout_add(settle_ms, on_settled, watch);
}

gboolean PackageWatch::on_settled(gpointer self) {
    auto* watch = static_cast<PackageWatch*>(self);
    // Returning G_SOURCE_REMOVE destroys the source, so its id is cleared first; otherwise a later
    // event or the destructor would remove a source that no longer exists.
    watch->settle_ = 0;
    watch->ask_version();
    return G_SOURCE_REMOVE;
}

void PackageWatch::ask_version() {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GSubprocess) process =
        g_subprocess_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                       G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                         &error, executable_.c_str(), "--version", nullptr);
    if (!process) {
        // Gone or half written: the next change asks again.
        log::info("cannot ask " + executable_.string() + " its version: " + error->message);
        return;
    }
    // The operation keeps its own reference to the process, so releasing ours on return does not
    // end it.
    g_subprocess_communicate_utf8_async(process, nullptr, cancel_.get(), on_version, this);
}

void PackageWatch::on_version(GObject* process, GAsyncResult* result, gpointer self) {
    g_autofree gchar* out = nullptr;
    g_autoptr(GError) error = nullptr;
    const bool read =
        g_subprocess_communicate_utf8_finish(G_SUBPROCESS(process), result, &out, nullptr, &error);
    if (!read) {
        // Cancelled means the watch is gone: `self` must not be touched.
        return;
    }
    auto version = version_from_output(out ? out : "");
    auto* watch = static_cast<PackageWatch*>(self);
    // Further events for a version already reported stop here, so the callback is not repeated for
    // it.
    if (!version || *version == watch->told_)
        return;
    auto order = compare_versions(*version, watch->running_);
    // Zero means the same version was installed again and a negative order an older one; neither
    // is reported.
    if (!order || *order <= 0)
        return;
    log::info("version " + *version + " installed under the running " + watch->running_);
    // Recorded before the callback runs, so the version already counts as told while that works.
    watch->told_ = *version;
    watch->newer_(*version);
}

} // namespace tovrin::update
