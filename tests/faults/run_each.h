// run_each.h: whole downloads `jobs` at a time: each run mostly waits for its child processes.
#ifndef TESTS_FAULTS_RUN_EACH_H_
#define TESTS_FAULTS_RUN_EACH_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace faults {

// Calls run(0) to run(runs - 1), each once, on `jobs` threads (at least one), in order of
// their numbers as threads come free; returns when all have returned.
inline void RunEach(size_t runs, int jobs, const std::function<void(size_t)>& run) {
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i; (i = next++) < runs;) run(i);
  };
  std::vector<std::thread> threads;
  for (int j = 0; j < std::max(1, jobs); ++j) threads.emplace_back(worker);
  for (std::thread& t : threads) t.join();
}

}  // namespace faults

#endif  // TESTS_FAULTS_RUN_EACH_H_
