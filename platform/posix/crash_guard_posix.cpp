// Crash guard on POSIX: fault signals are taken on an alternate stack; a
// fault on a guarded thread writes a text report and jumps back to the guard
// with siglongjmp, so the thread carries on from there and ends normally.
#include "platform/crash_guard.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plat {
namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr size_t kAltStackSize = 128 * 1024;
constexpr int kMaxFrames = 64;

struct Guard {
  sigjmp_buf jump;
  const char* dumpPath = nullptr;
};

// initial-exec: reading it inside a signal handler must not allocate.
thread_local Guard* t_guard __attribute__((tls_model("initial-exec"))) = nullptr;

struct sigaction g_previous[NSIG];
pthread_once_t g_installOnce = PTHREAD_ONCE_INIT;

// Bounded text assembly that is safe inside a signal handler.
struct Text {
  char data[1024];
  size_t length = 0;
  void Add(const char* s) {
    while (*s != '\0' && length + 1 < sizeof(data)) data[length++] = *s++;
  }
  void AddNumber(unsigned long long v, unsigned base, int minDigits) {
    char digits[32];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[v % base];
      v /= base;
    } while (v != 0 && n < 32);
    while (n < minDigits && n < 32) digits[n++] = '0';
    while (n > 0 && length + 1 < sizeof(data)) data[length++] = digits[--n];
  }
};

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "signal";
  }
}

void OnFaultSignal(int sig, siginfo_t* info, void*) {
  Guard* guard = t_guard;
  if (guard == nullptr) {
    // Not a guarded thread: give the signal back to whoever had it before.
    // A real fault repeats as soon as this returns and meets that handler.
    sigaction(sig, &g_previous[sig], nullptr);
    if (info == nullptr || info->si_code <= 0) raise(sig);
    return;
  }
  t_guard = nullptr;
  WriteCrashDump(info, guard->dumpPath);
  siglongjmp(guard->jump, 1);
}

void InstallHandlers() {
  // backtrace() loads the unwinder on its first call, which allocates; do
  // that now rather than inside a signal handler.
  void* frames[2];
  backtrace(frames, 2);

  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_sigaction = OnFaultSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : kFaultSignals) sigaction(sig, &action, &g_previous[sig]);
}

// The guarded thread's alternate signal stack, so that a fault caused by a
// stack overflow can still be handled. The thread's previous one comes back.
class AltStack {
 public:
  AltStack() {
    memory_ = std::malloc(kAltStackSize);
    if (memory_ == nullptr) return;
    stack_t stack;
    std::memset(&stack, 0, sizeof(stack));
    stack.ss_sp = memory_;
    stack.ss_size = kAltStackSize;
    if (sigaltstack(&stack, &previous_) != 0) {
      std::free(memory_);
      memory_ = nullptr;
    }
  }
  ~AltStack() {
    if (memory_ == nullptr) return;
    sigaltstack(&previous_, nullptr);
    std::free(memory_);
  }
  AltStack(const AltStack&) = delete;
  AltStack& operator=(const AltStack&) = delete;

 private:
  void* memory_ = nullptr;
  stack_t previous_{};
};

uint32_t CallBody(GuardedBody body, void* arg, const char* dumpPath, Guard* outer) {
  try {
    return body(arg);
  } catch (...) {
    t_guard = outer;
    WriteCrashDump(nullptr, dumpPath);
    return 0;
  }
}

}  // namespace

int32_t WriteCrashDump(const void* information, const char* path) {
  mkdir("./ExceptionDump", 0755);
  char target[256] = {};
  const char* source = path != nullptr ? path : "./ExceptionDump/LastException.dmp";
  size_t n = 0;
  while (source[n] != '\0' && n + 1 < sizeof(target)) {
    target[n] = source[n] == '\\' ? '/' : source[n];
    ++n;
  }
  int fd = open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return kExecuteHandler;

  Text text;
  text.Add("AutoUpdate crash report\n");
  const siginfo_t* info = static_cast<const siginfo_t*>(information);
  if (info != nullptr) {
    text.Add("signal: ");
    text.AddNumber(static_cast<unsigned>(info->si_signo), 10, 1);
    text.Add(" ");
    text.Add(SignalName(info->si_signo));
    text.Add("\ncode: ");
    text.AddNumber(static_cast<unsigned>(info->si_code), 10, 1);
    text.Add("\naddress: 0x");
    text.AddNumber(reinterpret_cast<uintptr_t>(info->si_addr), 16, 16);
    text.Add("\n");
  } else {
    text.Add("cause: an exception escaped the guarded thread\n");
  }
  text.Add("thread: ");
  text.AddNumber(static_cast<unsigned long long>(syscall(SYS_gettid)), 10, 1);
  text.Add("\nbacktrace:\n");
  ssize_t written = write(fd, text.data, text.length);
  (void)written;
  void* frames[kMaxFrames];
  int count = backtrace(frames, kMaxFrames);
  backtrace_symbols_fd(frames, count, fd);
  close(fd);
  return kExecuteHandler;
}

uint32_t RunCrashGuarded(GuardedBody body, void* arg, const char* dumpPath) {
  pthread_once(&g_installOnce, InstallHandlers);
  AltStack altStack;
  Guard guard;
  guard.dumpPath = dumpPath;
  Guard* const outer = t_guard;
  if (sigsetjmp(guard.jump, 1) == 0) {
    t_guard = &guard;
    uint32_t result = CallBody(body, arg, dumpPath, outer);
    t_guard = outer;
    return result;
  }
  // Back from a fault: the handler has written the dump.
  t_guard = outer;
  return 0;
}

}  // namespace plat
