/*
 * Creates the process's journal on first use and writes frames to it. One lock guards the
 * creation, another each journal's writes, so ports on different threads can share it.
 */
#include "talvex/frame_journal.h"

#include <cstdio>
#include <cstdlib>

namespace talvex {

std::shared_ptr<FrameJournal> FrameJournal::FromEnvironment(std::string* error) {
  static std::mutex mutex;
  static std::shared_ptr<FrameJournal> journal;
  std::lock_guard lock(mutex);
  error->clear();
  // Once a journal exists, a changed TALVEX_LOG has no effect.
  if (journal) return journal;
  const char* path = std::getenv("TALVEX_LOG");
  if (path == nullptr || *path == '\0') return nullptr;
  std::unique_ptr<candump::CandumpLogWriter> writer =
      candump::CandumpLogWriter::Open(path, error, kJournalInterface);
  if (!writer) return nullptr;
  // The constructor is private, so make_shared could not call it.
  journal.reset(new FrameJournal(std::move(writer)));
  return journal;
}

void FrameJournal::Write(const can::CanFrame& frame, can::Nanos time, std::string_view interface) {
  std::lock_guard lock(mutex_);
  writer_->Write({time, frame}, interface);
  if (!writer_->Error().empty() && !failure_told_) {
    failure_told_ = true;
    std::fprintf(stderr, "talvex: TALVEX_LOG: %s\n", writer_->Error().c_str());
  }
}

}  // namespace talvex
