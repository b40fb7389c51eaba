// The two allocator calls of compiler-rt's header that the harness uses; GCC's libasan has them
// but GCC ships no such header.
#pragma once
#include <stddef.h>
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* p);
}
