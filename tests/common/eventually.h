// Waiting for what must come to pass: a condition looked at until it holds,
// never a fixed sleep. A case that passes waits only as long as its condition
// takes; the bound is wide, so that a machine busy with other work does not
// fail it.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#ifdef QT_CORE_LIB  // defined for every program built with Qt's CMake targets
#include <QCoreApplication>
#endif

namespace trimora::testing {

// The bound of a wait for something that must happen.
inline constexpr std::chrono::milliseconds kWaitBound = std::chrono::seconds(120);

// Looks at done() every few milliseconds until it holds (true) or bound has
// passed (false, after one last look). Between looks, a program with a Qt
// application serves its event loop, so that what it waits for can happen.
inline bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds bound = kWaitBound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
#ifdef QT_CORE_LIB
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
#endif
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace trimora::testing
