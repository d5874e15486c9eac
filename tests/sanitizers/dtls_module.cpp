// A loaded module with thread-local storage, as GLib's and GTK's modules are: each thread's
// block of it is allocated when the thread first touches it.
namespace {
thread_local void* held = nullptr;
} // namespace

extern "C" [[gnu::visibility("default")]] void hold(void* p) {
    held = p;
}
