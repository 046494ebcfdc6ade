// What the module's C and C++ runtime expects of a program and Debian's
// wasm32 libraries leave out: the stack protector's guard and failure hook
// (the compiler runtime was built with the stack protector on), and the
// entry points of C++ exceptions (libc++abi was built without them), and the
// registration of thread-local destructors.
//
// Nothing in a conversion throws: the library returns its errors. Only a
// failed allocation would, and these libraries abort the call instead: the
// module traps, and the ES module reports the document as too large and
// starts a fresh instance.
#include <cstddef>
#include <cstdint>

extern "C" {

// The guard is a fixed value: the module's memory holds no secret that a
// random one would protect, and the stack is checked against overruns alone.
std::uintptr_t __stack_chk_guard = 0x5f3759df;

[[noreturn]] void __stack_chk_fail() { __builtin_trap(); }

void* __cxa_allocate_exception(std::size_t) { __builtin_trap(); }
[[noreturn]] void __cxa_throw(void*, void*, void (*)(void*)) { __builtin_trap(); }
[[noreturn]] void __cxa_rethrow() { __builtin_trap(); }

// The module has one thread, whose objects (the library's reader) live as
// long as the module itself: there is no thread end to destroy them at.
int __cxa_thread_atexit(void (*)(void*), void*, void*) { return 0; }

}  // extern "C"
