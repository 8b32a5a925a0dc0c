/*
 * Checks the plat threading primitives: Thread start, join, move and destructor, AutoResetEvent,
 * the reentrant CriticalSection with ScopedLock, and ConditionVariable. Threads get a void* to
 * state that lives on the test's stack. Every test therefore joins, explicitly or through Thread's
 * destructor, before that state goes out of scope. Ordering between threads is arranged with short
 * SleepMs pauses, so those checks are best effort.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/clock.h"
#include "platform/event.h"
#include "platform/lock.h"
#include "platform/thread.h"

namespace {

// The exit code is the value arg points to, so Join's result can be compared with what was passed
// in.
uint32_t ReturnArg(void* arg) { return *static_cast<uint32_t*>(arg); }

TEST(ThreadTest, JoinReturnsTheEntryExitCode) {
  // 0xFFFFFFFE is the largest code tried because Join reports 0xFFFFFFFF when nothing is left to
  // join.
  for (uint32_t code : {0u, 1u, 42u, 0xFFFFFFFEu}) {
    SCOPED_TRACE(code);
    plat::Thread t;
    EXPECT_FALSE(t.Joinable());
    // &code points at the loop variable, which stays alive until the Join below returns.
    ASSERT_TRUE(t.Start(ReturnArg, &code));
    EXPECT_TRUE(t.Joinable());
    EXPECT_EQ(t.Join(), code);
    EXPECT_FALSE(t.Joinable());
    EXPECT_EQ(t.Join(), 0xFFFFFFFFu) << "nothing left to join";
  }
}

TEST(ThreadTest, MovedThreadIsJoinedThroughItsNewOwner) {
  uint32_t code = 7;
  plat::Thread a;
  ASSERT_TRUE(a.Start(ReturnArg, &code));
  plat::Thread b = std::move(a);
  EXPECT_FALSE(a.Joinable());
  EXPECT_EQ(b.Join(), 7u);
}

// The thread sleeps 50 ms before storing 1, so `done` reads 1 here only if the destructor waited
// for it.
TEST(ThreadTest, DestructorWaitsForARunningThread) {
  std::atomic<int> done{0};
  {
    plat::Thread t;
    ASSERT_TRUE(t.Start(
        [](void* p) -> uint32_t {
          plat::SleepMs(50);
          static_cast<std::atomic<int>*>(p)->store(1);
          return 0;
        },
        &done));
  }
  EXPECT_EQ(done.load(), 1);
}

TEST(ThreadTest, ThreadsHaveTheirOwnIds) {
  uint32_t other = 0;
  plat::Thread t;
  ASSERT_TRUE(t.Start(
      [](void* p) -> uint32_t {
        *static_cast<uint32_t*>(p) = plat::CurrentThreadId();
        return 0;
      },
      &other));
  t.Join();
  // The thread wrote `other` before Join returned, so reading it here comes after that write.
  EXPECT_NE(other, plat::CurrentThreadId());
}

// Wait(0) only polls; two Sets before a Wait leave a single signal, not two.
TEST(AutoResetEventTest, EachSetReleasesOneWaitWithoutCounting) {
  plat::AutoResetEvent e;
  EXPECT_FALSE(e.Wait(0));
  e.Set();
  EXPECT_TRUE(e.Wait(0));
  EXPECT_FALSE(e.Wait(0)) << "the wait consumed the signal";
  e.Set();
  e.Set();
  EXPECT_TRUE(e.Wait(0));
  EXPECT_FALSE(e.Wait(10)) << "two Sets before a wait release only one";
}

struct Waiters {
  plat::AutoResetEvent event;
  std::atomic<int> woken{0};
};

uint32_t WaitForever(void* p) {
  Waiters* w = static_cast<Waiters*>(p);
  w->event.Wait(plat::AutoResetEvent::kInfinite);
  w->woken.fetch_add(1);
  return 0;
}

TEST(AutoResetEventTest, OneSetWakesOneOfTwoWaiters) {
  Waiters w;
  plat::Thread a, b;
  ASSERT_TRUE(a.Start(WaitForever, &w));
  ASSERT_TRUE(b.Start(WaitForever, &w));
  // 30 ms gives both threads time to block; the check below assumes they did.
  plat::SleepMs(30);  // let both reach their wait
  EXPECT_EQ(w.woken.load(), 0);
  w.event.Set();
  // Polls for up to 5 s for the first wake, then waits 50 ms more so that a wrong second wake
  // would have time to show.
  for (int i = 0; i < 500 && w.woken.load() == 0; ++i) plat::SleepMs(10);
  plat::SleepMs(50);
  EXPECT_EQ(w.woken.load(), 1);
  // The second Set releases the remaining waiter, so both Joins return.
  w.event.Set();
  a.Join();
  b.Join();
  EXPECT_EQ(w.woken.load(), 2);
}

TEST(AutoResetEventTest, TimedWaitSeesASetFromAnotherThread) {
  plat::AutoResetEvent e;
  plat::Thread t;
  ASSERT_TRUE(t.Start(
      [](void* p) -> uint32_t {
        plat::SleepMs(20);
        static_cast<plat::AutoResetEvent*>(p)->Set();
        return 0;
      },
      &e));
  EXPECT_TRUE(e.Wait(10000));
  t.Join();
}

struct Guarded {
  plat::CriticalSection cs;
  std::atomic<int> entered{0};
  // A plain long, so only exclusion by cs keeps the count exact.
  long counter = 0;  // only touched under cs
};

TEST(CriticalSectionTest, ReentersOnTheOwningThreadAndHoldsUntilTheLastLeave) {
  Guarded g;
  // Entered twice on this thread; the other thread's ScopedLock must block until both Leave calls.
  g.cs.Enter();
  g.cs.Enter();
  plat::Thread other;
  ASSERT_TRUE(other.Start(
      [](void* p) -> uint32_t {
        Guarded* g = static_cast<Guarded*>(p);
        plat::ScopedLock lock(g->cs);
        g->entered.store(1);
        return 0;
      },
      &g));
  g.cs.Leave();
  // Gives the other thread 50 ms to try entering while one level is still held.
  plat::SleepMs(50);
  EXPECT_EQ(g.entered.load(), 0) << "still held once";
  g.cs.Leave();
  other.Join();
  EXPECT_EQ(g.entered.load(), 1);
}

TEST(CriticalSectionTest, ExcludesOtherThreads) {
  Guarded g;
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  plat::Thread t[kThreads];
  for (auto& th : t) {
    ASSERT_TRUE(th.Start(
        [](void* p) -> uint32_t {
          Guarded* g = static_cast<Guarded*>(p);
          for (int i = 0; i < kRounds; ++i) {
            plat::ScopedLock lock(g->cs);
            // A non-atomic read then write; any lost update leaves counter short of 4 * 20000 =
            // 80000.
            g->counter = g->counter + 1;
          }
          return 0;
        },
        &g));
  }
  for (auto& th : t) th.Join();
  EXPECT_EQ(g.counter, long{kThreads} * kRounds);
}

struct HandOff {
  plat::CriticalSection cs;
  plat::ConditionVariable cv;
  int queued = 0;     // under cs
  int taken = 0;      // under cs
  bool done = false;  // under cs
};

TEST(ConditionVariableTest, HandsItemsToWaitingConsumersWithoutLosingAWake) {
  // Consumers sleep without a time-out: one lost wake-up would hang the test.
  HandOff h;
  constexpr int kItems = 20000;
  plat::Thread consumers[3];
  for (auto& c : consumers) {
    ASSERT_TRUE(c.Start(
        [](void* p) -> uint32_t {
          HandOff* h = static_cast<HandOff*>(p);
          plat::ScopedLock lock(h->cs);
          // Consumers check queued under cs before waiting, so an item whose WakeOne came while no
          // one waited is still taken. done is looked at only once the queue is empty, so every
          // item is taken before a consumer returns.
          for (;;) {
            if (h->queued > 0) {
              --h->queued;
              ++h->taken;
            } else if (h->done) {
              return 0;
            } else {
              h->cv.Wait(h->cs, plat::ConditionVariable::kInfinite);
            }
          }
        },
        &h));
  }
  for (int i = 0; i < kItems; ++i) {
    plat::ScopedLock lock(h.cs);
    ++h.queued;
    // One WakeOne per item, sent while cs is held.
    h.cv.WakeOne();
  }
  {
    plat::ScopedLock lock(h.cs);
    h.done = true;
    // WakeAll so every sleeping consumer sees done; a single wake would leave the others asleep
    // with no time-out.
    h.cv.WakeAll();
  }
  for (auto& c : consumers) c.Join();
  EXPECT_EQ(h.taken, kItems);
  EXPECT_EQ(h.queued, 0);
}

TEST(ConditionVariableTest, TimedWaitReturnsWithoutAWakeAndHoldsTheSectionAgain) {
  HandOff h;
  h.cs.Enter();
  // With no wake, this 20 ms wait must time out and return holding cs again, so the other thread
  // must not enter until Leave.
  h.cv.Wait(h.cs, 20);
  plat::Thread other;
  std::atomic<int> entered{0};
  struct Args {
    HandOff* h;
    std::atomic<int>* entered;
  } args{&h, &entered};
  ASSERT_TRUE(other.Start(
      [](void* p) -> uint32_t {
        Args* a = static_cast<Args*>(p);
        plat::ScopedLock lock(a->h->cs);
        a->entered->store(1);
        return 0;
      },
      &args));
  plat::SleepMs(30);
  EXPECT_EQ(entered.load(), 0) << "the wait entered the section again";
  h.cs.Leave();
  other.Join();
  EXPECT_EQ(entered.load(), 1);
}

}  // namespace
