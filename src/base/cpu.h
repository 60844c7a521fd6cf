#pragma once
// What the processor offers beyond the build's baseline, asked once at run time. The build sets
// no -march, so a fast form that needs more than SSE2 is chosen only where these say yes. On
// other architectures (WebAssembly among them) every answer is no and the forms that build there
// are chosen at compile time.

// The choosers run during static initialisation, possibly before the compiler's own start-up
// has read the processor's features: each check reads them first.
inline bool cpu_has_ssse3() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
#else
    return false;
#endif
}

inline bool cpu_has_avx2() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}
