#pragma once
// Notices a newer version of the app landing on disk under the running one, as when the
// system's updates install a newer package.
#include "core/g_ref.hpp"

#include <filesystem>
#include <functional>
#include <gio/gio.h>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::update {

inline constexpr const char* restart_button = "Перезапустить";
// "Tovrin обновлена до X.Y.Z."
std::string updated_text(const std::string& version);

// The version in what `tovrin --version` prints ("Tovrin 9.0.1\n"); nullopt for anything else.
std::optional<std::string> version_from_output(std::string_view output);

// Watches the executable's path. Once changes there settle, it asks the file on disk for
// its version and, when that is newer than `running`, tells `newer` (on the main context,
// once per version).
class PackageWatch {
public:
    PackageWatch(std::filesystem::path executable, std::string running,
                 std::function<void(const std::string&)> newer);
    PackageWatch(const PackageWatch&) = delete;
    PackageWatch& operator=(const PackageWatch&) = delete;
    ~PackageWatch();

private:
    static void on_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self);
    static gboolean on_settled(gpointer self);
    static void on_version(GObject* process, GAsyncResult* result, gpointer self);
    void ask_version();

    std::filesystem::path executable_;
    std::string running_;
    std::string told_;
    std::function<void(const std::string&)> newer_;
    Ref<GCancellable> cancel_;
    Ref<GFileMonitor> monitor_;
    guint settle_ = 0;
};

} // namespace tovrin::update
