// What the sanitizers report inside the font and display libraries is theirs, not ours. The sanitizer
// runtimes ask these hooks for suppressions at start-up, so the tests need no environment set up for them;
// without a sanitizer nothing calls them.

// Fontconfig keeps its configuration and font patterns for the life of the process and never frees them;
// Pango loads them on the first text drawn. SDL keeps D-Bus connection state after a failed SDL_Init. Their
// frames lack frame pointers, so libraries are named, not functions. x265, the HEVC encoder the HEIF tests
// make their files with, keeps buffers of its global state.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libSDL2-2.0.so\n"
           "leak:libx265.so\n";
}

// Fontconfig, GLib, HarfBuzz and Pango's fontconfig glue share their font caches between threads (Pango even
// starts a thread of its own to load fontconfig) and guard them with atomics and locks that ThreadSanitizer
// does not see in libraries built without it. GObject's type lock is a recursive mutex GLib sets up behind
// its back, so taking it again looks like a double lock, and the sanitizer then takes it for held: a lock
// taken after it (TextRenderer's, which guards our Pango objects, shared by every thread) looks like a
// lock-order inversion, though GObject calls none of our code while it holds its lock.
// Cairo hands the small objects it frees (solid patterns, contexts) to another thread through pools kept
// with atomics of its own, so two windows drawing at once look like a race on the recycled block. librsvg
// renders filters on a thread pool of its own, in Rust, whose synchronisation the sanitizer does not see.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libfontconfig.so.1\n"
           "called_from_lib:librsvg-2.so.2\n"
           "called_from_lib:libglib-2.0.so.0\n"
           "called_from_lib:libharfbuzz.so.0\n"
           "called_from_lib:libpangoft2-1.0.so.0\n"
           "race:libfontconfig.so.1\n"
           "race:libglib-2.0.so.0\n"
           "race:libharfbuzz.so.0\n"
           "race:libpangoft2-1.0.so.0\n"
           "race:libcairo.so.2\n"
           "mutex:libgobject-2.0.so.0\n"
           "deadlock:libgobject-2.0.so.0\n";
}
