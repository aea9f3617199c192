// Linked into each program (not into the common room's library): what the
// process is set to before main, for runs under the limits a batch scheduler
// bounds a job with (ulimit -v).
//
// OpenBLAS starts its pool as it is loaded, before main, with a thread per core
// unless OPENBLAS_NUM_THREADS says otherwise, each thread with a buffer of
// 128 MB: 1.9 GB of address space on 15 cores. Under an address-space limit
// those allocations fail and the process hangs at its exit, joining threads that
// never came; without one the idle threads spin. The programs use one BLAS
// thread (single_thread.hpp), and nothing of theirs runs before that start, so
// their own getenv, which the libraries' calls reach before the C library's,
// answers "1" for that name; every other name is looked up as the C library does.
//
// The C library's malloc reserves 64 MB of address space for each arena, up to
// eight a core, one for each thread that found the others busy: a run of four
// workers, whose video decoder starts a thread a core, reserved 1.3 GB so, and
// under a limit of 1 GB its next thread could not start. Under a limit the
// arenas are kept to one for each 512 MB of it.
//
// OpenBLAS takes a buffer of 128 MB at its first product and keeps it for the
// products after; when that allocation fails it tries again forever. Under a
// limit the buffer is taken at the start, when the room for it is known: a
// program whose limit leaves no such room ends there, saying so.
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" char* getenv(const char* name) noexcept {
  if (std::strcmp(name, "OPENBLAS_NUM_THREADS") == 0) {
    static char one[] = "1";
    return one;
  }
  const std::size_t length = std::strlen(name);
  for (char** entry = environ; entry && *entry; ++entry) {
    if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=') return *entry + length + 1;
  }
  return nullptr;
}

namespace {

// OpenBLAS's buffer and a margin: what its first product allocates at once.
constexpr std::size_t kBlasBufferBytes = (128u << 20) + (4u << 20);

// One product large enough to go through OpenBLAS's buffer.
void takeBlasBuffer() {
  using Sgemm = void (*)(const char*, const char*, const int*, const int*, const int*, const float*, const float*,
                         const int*, const float*, const int*, const float*, float*, const int*);
  auto sgemm = reinterpret_cast<Sgemm>(dlsym(RTLD_DEFAULT, "sgemm_"));
  if (!sgemm) return;
  const int n = 64;
  const float one = 1, zero = 0;
  std::vector<float> a(n * n, 1.0f), c(n * n);
  sgemm("N", "N", &n, &n, &n, &one, a.data(), &n, a.data(), &n, &zero, c.data(), &n);
}

__attribute__((constructor)) void prepareForALimit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  const rlim_t arenas = std::max<rlim_t>(1, limit.rlim_cur / (512ULL << 20));
  mallopt(M_ARENA_MAX, static_cast<int>(std::min<rlim_t>(arenas, 64)));
  if (!dlsym(RTLD_DEFAULT, "openblas_get_num_threads")) return;
  void* room = std::malloc(kBlasBufferBytes);
  if (!room) {
    std::fprintf(stderr,
                 "Error: %s: the address space of %llu MB (ulimit -v) leaves no room for the %zu MB that "
                 "OpenBLAS, its linear algebra, takes; give it more memory\n",
                 program_invocation_short_name, static_cast<unsigned long long>(limit.rlim_cur >> 20),
                 kBlasBufferBytes >> 20);
    _exit(1);
  }
  std::free(room);
  takeBlasBuffer();
}

}  // namespace
