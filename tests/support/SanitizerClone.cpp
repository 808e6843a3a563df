// SPDX-License-Identifier: GPL-3.0-or-later
// Under ThreadSanitizer only: QProcess starts each child with glibc's clone()
// as a vfork (CLONE_VM | CLONE_VFORK, the child borrowing the parent's memory
// until it execs). ThreadSanitizer's clone interceptor takes every clone for a
// fork and does a fork's bookkeeping on both sides; with the memory shared, the
// child's half lands in the parent's state, and from then on the starting
// thread's locks and waits are invisible to it: every later hand-over between
// that thread and another (a mutex, a condition variable) is reported as a race.
// So a test that ran a program and then read through a reader thread reported
// its queue. Here such a clone goes straight to glibc, as a vfork would, and
// any other clone to the interceptor. Compiled into every test program that
// links folha_test_support.
#if defined(__SANITIZE_THREAD__)
#define FOLHA_TSAN_CLONE 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define FOLHA_TSAN_CLONE 1
#endif
#endif

#ifdef FOLHA_TSAN_CLONE
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int clone(int (*Fn)(void*), void* Stack, int Flags, void* Arg, ...) {
  // The optional arguments are passed on whether given or not, as glibc reads
  // only those its flags ask for.
  va_list Rest;
  va_start(Rest, Arg);
  pid_t* ParentTid = va_arg(Rest, pid_t*);
  void* Tls = va_arg(Rest, void*);
  pid_t* ChildTid = va_arg(Rest, pid_t*);
  va_end(Rest);
  using TClone = int (*)(int (*)(void*), void*, int, void*, ...);
  static const TClone Glibc = [] {
    void* Libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    return Libc ? reinterpret_cast<TClone>(dlsym(Libc, "clone")) : nullptr;
  }();
  static const TClone Intercepted = reinterpret_cast<TClone>(dlsym(RTLD_NEXT, "clone"));
  const TClone Call = (Flags & CLONE_VM) && Glibc ? Glibc : Intercepted;
  return Call(Fn, Stack, Flags, Arg, ParentTid, Tls, ChildTid);
}
#endif
