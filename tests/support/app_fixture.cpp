/*
 * Lets tests run commands against real state with a scripted folder dialog. App::start passes an
 * invocation to commands::dispatch and the outcome lands in a shared promise, which the invoke
 * forms wait for. FakeDialog keeps each callback until the test calls answer(), so a test that
 * answers from its own thread needs start(), as invoke() would block it first.
 */
#include "app_fixture.hpp"

#include "app/command_rows.hpp"
#include "commands/table.hpp"
#include "core/token.hpp"

#include <gtest/gtest.h>

namespace tovrin::test {

void FakeDialog::choose_folder(const std::string& title, std::function<void(Chosen)> done) {
    std::lock_guard g(lock_);
    last_title = title;
    open_.push_back(std::move(done));
}

// At least one dialog must be open, since front() needs a non-empty queue.
void FakeDialog::answer(Chosen chosen) {
    std::function<void(Chosen)> done;
    {
        std::lock_guard g(lock_);
        done = std::move(open_.front());
        open_.pop_front();
    }
    // Called after the lock is released: the callback may open another dialog, and choose_folder
    // takes the same non-recursive mutex.
    done(std::move(chosen));
}

size_t FakeDialog::open_count() {
    std::lock_guard g(lock_);
    return open_.size();
}

// ctx is declared last in App, so the members it is built from, and the key it reads from folders,
// already exist.
App::App(std::optional<std::filesystem::path> folders_file, folder::FolderMap loaded)
    : folders(*new_token(), std::move(loaded), std::move(folders_file)),
      ctx{folders, agent, awake, runtime, dialog, app::command_rows(), folders.key()} {}

// The runtime stops while the other members are still alive, as members are destroyed only after
// this body.
App::~App() {
    runtime.shutdown();
}

std::shared_ptr<std::promise<commands::Outcome>> App::start(commands::Invocation inv) {
    auto p = std::make_shared<std::promise<commands::Outcome>>();
    // The callback shares ownership of the promise, so it stays valid if the caller drops its
    // pointer first. A second call would throw, as a promise takes one value.
    commands::dispatch(ctx, std::move(inv),
                       [p](commands::Outcome o) { p->set_value(std::move(o)); });
    return p;
}

commands::Outcome App::invoke(commands::Invocation inv) {
    return start(std::move(inv))->get_future().get();
}

commands::Outcome App::invoke(const std::string& command, json args) {
    return invoke(commands::Invocation{command, std::move(args), {}});
}

commands::Outcome App::invoke_raw(const std::string& command, std::string body,
                                  commands::Headers headers) {
    return invoke(
        commands::Invocation{command, platform::Bytes(std::move(body)), std::move(headers)});
}

// Overwrites a "key" already present in extra.
json App::args(json extra) const {
    extra["key"] = folders.key();
    return extra;
}

std::string App::register_dir(const std::filesystem::path& dir) {
    return *folders.register_folder(dir.string());
}

// Reads a little-endian 4-byte count, that many 8-byte lengths, then the file bytes back to back.
// With lengths 3 and all ones, the data starts at 4 + 16 = 20, the first file takes bytes 20 to
// 22, the second is nullopt and takes none, and the answer must end at 23.
ReadAnswer decode_read_answer(std::string_view b) {
    auto u = [&](size_t at, int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= uint64_t(static_cast<unsigned char>(b.at(at + i))) << (8 * i);
        return v;
    };
    size_t n = u(0, 4), off = 4 + 8 * n;
    ReadAnswer a;
    for (size_t i = 0; i < n; ++i) {
        uint64_t len = u(4 + 8 * i, 8);
        if (len == ~uint64_t{0}) {
            a.files.push_back(std::nullopt);
        } else {
            a.files.push_back(std::string(b.substr(off, len)));
            off += len;
        }
    }
    EXPECT_EQ(off, b.size());
    return a;
}

} // namespace tovrin::test
