#include "evaluation_worker.h"

#include <QMetaObject>

#include "crash_report.h"

namespace orvane {

EvaluationWorker::EvaluationWorker(QObject* parent) : QObject(parent) {
  thread_ = std::thread([this] { run(); });
}

EvaluationWorker::~EvaluationWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (Job& job : queue_) job.cancel->store(true);
    if (running_) running_->store(true);
  }
  wake_.notify_all();
  thread_.join();
}

void EvaluationWorker::submit(Work work, Apply onCancelled) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({std::move(work), std::move(onCancelled),
                      std::make_shared<std::atomic<bool>>(false)});
  }
  if (pending_++ == 0) emit busyChanged(true);
  wake_.notify_one();
}

void EvaluationWorker::cancel() {
  std::lock_guard lock(mutex_);
  for (Job& job : queue_) job.cancel->store(true);
  if (running_) running_->store(true);
}

void EvaluationWorker::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      running_ = job.cancel;
    }
    Apply apply;
    if (!job.cancel->load()) {
      try {
        apply = job.work(*job.cancel);
      } catch (const std::exception& e) {
        std::string text = e.what();
        apply = [text, ended = job.onCancelled] {
          CrashReporter::report(text);
          // The submitter still learns that its job is over (its progress
          // view and pending count), as for a cancelled job.
          if (ended) ended();
        };
      } catch (...) {
        apply = [ended = job.onCancelled] {
          CrashReporter::report("unknown error in background work");
          if (ended) ended();
        };
      }
    }
    if (job.cancel->load()) apply = job.onCancelled;
    {
      std::lock_guard lock(mutex_);
      running_.reset();
      if (stopping_) return;
    }
    QMetaObject::invokeMethod(
        this, [this, apply] { finished(apply); }, Qt::QueuedConnection);
  }
}

void EvaluationWorker::finished(const Apply& apply) {
  // A step that throws still ends its job here; the error goes on to the
  // application's guard.
  try {
    if (apply) apply();
  } catch (...) {
    if (--pending_ == 0) emit busyChanged(false);
    throw;
  }
  if (--pending_ == 0) emit busyChanged(false);
}

}  // namespace orvane
