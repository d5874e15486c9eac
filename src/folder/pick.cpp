// folder_pick: the native dialog, the picking flag, registration.
#include "core/env.hpp"
#include "folder/commands.hpp"
#include "folder/registry.hpp"
#include "platform/dirs.hpp"
#include "platform/folder_dialog.hpp"

namespace tovrin::folder {

namespace {
constexpr const char* dialog_title = "Папка проекта для агента Tovrin";
// The canonical form of the chosen folder; nullopt when the dialog was cancelled.
Result<std::optional<std::filesystem::path>>
canonical_choice(const platform::FolderDialog::Chosen& chosen) {
    if (!chosen)
        return fail(chosen.error());
    // A cancelled dialog is a success without a path, so that `folder_pick` can answer null and
    // not an error.
    if (!*chosen)
        return std::optional<std::filesystem::path>{};
    auto canon = TRY(platform::canonical(**chosen));
    return std::optional<std::filesystem::path>(std::move(canon));
}

} // namespace

std::string display_name(const std::filesystem::path& canonical) {
    std::string last = canonical.filename().string();
    return last.empty() ? "project" : lossy_utf8(last);
}

void folder_pick(commands::Context& ctx, commands::Call&, commands::Completion done) {
    // `exchange` tests and sets the flag in one step, so of two calls at once only one opens the
    // dialog; the other gets null, just like a cancel.
    if (ctx.folders.picking.exchange(true))
        return done(commands::Reply::value(nullptr));
    // `ctx` is captured by reference and must outlive both the dialog and the work queued after
    // it.
    ctx.dialog.choose_folder(dialog_title, [&ctx, done = std::move(done)](
                                               platform::FolderDialog::Chosen chosen) mutable {
        ctx.runtime.blocking([&ctx, chosen = std::move(chosen), done = std::move(done)] {
            auto canon = canonical_choice(chosen);
            // Cleared ahead of the returns below, so neither an error nor a cancel leaves the flag
            // set and later picks refused.
            ctx.folders.picking.store(false);
            if (!canon)
                return done(fail(canon.error()));
            if (!*canon)
                return done(commands::Reply::value(nullptr));
            // A path may hold bytes that are not UTF-8, so it goes through `lossy_utf8` before it
            // is registered.
            auto id = ctx.folders.register_folder(lossy_utf8((*canon)->string()));
            if (!id)
                return done(fail(id.error()));
            // The ordered type keeps the members as inserted, "id" before "name".
            ordered_json result;
            result["id"] = *id;
            result["name"] = display_name(**canon);
            done(commands::Reply::value(result));
        });
    });
}

} // namespace tovrin::folder
