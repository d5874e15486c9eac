// LeakSanitizer's check while many threads hold blocks of a loaded module's thread-local
// storage, as the app's threads do at its exit. The check must run: clang-16's guess at such
// a block's size reads the 16 bytes before it as glibc 2.19's header, and where glibc 2.36's
// malloc put the block 16 bytes into a page those are the allocator's own chunk header, so the
// tracer scanned a range that is not mapped and crashed ("Tracer caught signal 11"). It must
// find nothing while each thread's pointer is held there, and a leak planted after.
// Usage: dtls_leak_check MODULE
#include <dlfcn.h>
#include <iostream>
#include <latch>
#include <sanitizer/lsan_interface.h>
#include <thread>
#include <unistd.h>

namespace {

[[gnu::noinline]] void plant_leak() {
    static_cast<void>(new char[77]);
}

[[noreturn]] void fail(const char* why) {
    std::cerr << "dtls_leak_check: " << why << "\n";
    std::_Exit(1);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        fail("usage: dtls_leak_check MODULE");
    void* module = ::dlopen(argv[1], RTLD_NOW);
    if (!module)
        fail(::dlerror());
    auto* hold = reinterpret_cast<void (*)(void*)>(::dlsym(module, "hold"));
    if (!hold)
        fail("the module has no hold()");
    constexpr int threads = 100;
    std::latch holding(threads);
    // They hold their blocks to the end, as threads still running at an exit do.
    for (int i = 0; i < threads; ++i)
        std::thread([&] {
            hold(new char[40]);
            holding.count_down();
            for (;;)
                ::pause();
        }).detach();
    holding.wait();
    if (__lsan_do_recoverable_leak_check() != 0)
        fail("what the threads hold in the module's thread-local storage was reported");
    plant_leak();
    if (__lsan_do_recoverable_leak_check() == 0)
        fail("the planted leak was not found");
    std::cout << "the check ran, and found the planted leak alone\n" << std::flush;
    // The exit's own check would report the planted leak again.
    std::_Exit(0);
}
