// folder_read, folder_walk, folder_write, folder_remove: the command path does the
// splitting, filtering and id lookup; the disk work runs on the blocking pool.
#include "commands/error_words.hpp"
#include "folder/commands.hpp"
#include "folder/paths.hpp"
#include "folder/read.hpp"
#include "folder/registry.hpp"
#include "folder/remove.hpp"
#include "folder/walk.hpp"
#include "folder/write.hpp"

#include <thread>

namespace tovrin::folder {

// Paths are not checked here: `read_files` splits and filters each one and marks a refused one in
// its record, so one bad path does not fail the others.
void folder_read(commands::Context& ctx, commands::Call& call, commands::Completion done) {
    auto path = ctx.folders.folder_path(call.str("id"));
    if (!path)
        return done(fail(path.error()));
    // The work may run after this function has returned, so the lambda captures neither `ctx` nor
    // `call`; what it needs from them is taken here.
    ctx.runtime.blocking([path = *path, paths = call.strings("paths"),
                          pass_files = call.files_may_pass(), done = std::move(done)] {
        auto root = folder_root(path);
        if (!root)
            return done(fail(root.error()));
        auto answer = read_files(*root, paths, pass_files);
        if (!answer)
            return done(fail(answer.error()));
        done(commands::Reply::raw(std::move(*answer)));
    });
}

void folder_walk(commands::Context& ctx, commands::Call& call, commands::Completion done) {
    auto path = ctx.folders.folder_path(call.str("id"));
    if (!path)
        return done(fail(path.error()));
    // Disk work stays off the command workers: one blocking thread per core lists
    // directories beside the one that assembles the answer.
    WalkHelpers helpers{ctx.runtime.blocking_executor(), std::thread::hardware_concurrency()};
    // Parts large enough that their messages cost little beside their parse.
    std::optional<WalkParts> parts;
    // Stays empty when the call offers no receiver for parts, and `walk_folder` is then given
    // nullopt.
    if (call.parts())
        parts = WalkParts{size_t{256} * 1024, call.parts()};
    ctx.runtime.blocking([path = *path, ignore = call.strings("ignore"),
                          secret = call.strings("secretDirs"), helpers, parts = std::move(parts),
                          done = std::move(done)] {
        auto root = folder_root(path);
        if (!root)
            return done(fail(root.error()));
        done(commands::Reply::json_text(
            walk_folder(*root, ignore, secret, WALK_LIMIT, helpers, parts)));
    });
}

// The raw body is the file's content, so the id and the path come in headers. Each failed check
// answers through `done` and returns, which must happen before `done` is moved into the lambda.
void folder_write(commands::Context& ctx, commands::Call& call, commands::Completion done) {
    if (!call.is_raw())
        return done(fail(error_words::raw_body_expected));
    auto id = call.header("x-id");
    if (!id)
        return done(fail(error_words::no_id));
    auto header = call.header("x-path");
    if (!header)
        return done(fail(error_words::no_path));
    // Decoding comes before splitting, so an encoded slash separates parts like a plain one:
    // "a%2F.git" becomes "a" and ".git", and `may_write` refuses it. The other order would let
    // "a/.git" through as one name.
    auto rel = decode_path_header(*header);
    if (!rel)
        return done(fail(rel.error()));
    auto parts = split_relative(*rel);
    if (!parts)
        return done(fail(parts.error()));
    // `may_write` needs at least one part; `split_relative` gives that, since it refuses empty
    // text.
    if (!may_write(*parts))
        return done(fail(error_words::blocked));
    auto path = ctx.folders.folder_path(*id);
    if (!path)
        return done(fail(path.error()));
    // `mutable` because the body moves `parts` on to `write_file`; in a const lambda the captured
    // vector could not be moved from.
    ctx.runtime.blocking([path = *path, parts = std::move(*parts), body = call.raw(),
                          done = std::move(done)]() mutable {
        auto root = folder_root(path);
        if (!root)
            return done(fail(root.error()));
        auto written = write_file(*root, std::move(parts), body);
        if (!written)
            return done(fail(written.error()));
        done(commands::Reply::value(nullptr));
    });
}

// Removal passes the same `may_write` filter as writing, so a name that is refused for writing
// cannot be deleted either. Here the path is a plain argument and needs no percent-decoding.
void folder_remove(commands::Context& ctx, commands::Call& call, commands::Completion done) {
    auto parts = split_relative(call.str("path"));
    if (!parts)
        return done(fail(parts.error()));
    if (!may_write(*parts))
        return done(fail(error_words::blocked));
    auto path = ctx.folders.folder_path(call.str("id"));
    if (!path)
        return done(fail(path.error()));
    ctx.runtime.blocking(
        [path = *path, parts = std::move(*parts), done = std::move(done)]() mutable {
            auto root = folder_root(path);
            if (!root)
                return done(fail(root.error()));
            auto removed = remove_file(*root, std::move(parts));
            if (!removed)
                return done(fail(removed.error()));
            // Success carries no data: the answer is null, as for a write.
            done(commands::Reply::value(nullptr));
        });
}

} // namespace tovrin::folder
