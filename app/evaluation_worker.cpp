/*
 * Runs submitted jobs one after another on a single thread and brings each outcome back to the UI
 * thread. submit() queues a job with its own cancel flag, run() takes it and turns its result,
 * failure or cancellation into one closing step, and finished() runs that step through the event
 * loop. The mutex covers the queue, the running job's flag and the stop flag, while pending_
 * belongs to the UI thread, where submit() must therefore be called.
 */
#include "evaluation_worker.h"

#include <QMetaObject>
#include <new>
#include <stdexcept>
#include <utility>

#include "crash_report.h"

namespace orvane {

EvaluationWorker::EvaluationWorker(QObject* parent) : QObject(parent) {
  thread_ = std::thread([this] { run(); });
}

// Waiting jobs are dropped without their closing steps. join() waits for the running job, so work
// that ignores its cancel flag delays destruction.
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

void EvaluationWorker::submit(Work work, Apply onCancelled, Failed onFailed) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({std::move(work), std::move(onCancelled), std::move(onFailed),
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

void EvaluationWorker::failNextJob(std::string what) {
  std::lock_guard lock(mutex_);
  failNext_ = std::move(what);
}

void EvaluationWorker::run() {
  for (;;) {
    Job job;
    std::optional<std::string> failure;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      // The job has left the queue, so this shared flag is how cancel() still reaches it.
      running_ = job.cancel;
      if (failNext_) std::swap(failure, failNext_);
    }
    Apply apply;
    if (!job.cancel->load()) {
      // The submitter still learns that its job is over (its progress view
      // and pending count), and that it failed rather than was cancelled.
      auto failed = [&job](std::string text) -> Apply {
        // The step runs on the UI thread after the job object is gone, so it carries copies.
        return [text = std::move(text), onFailed = job.onFailed, ended = job.onCancelled] {
          CrashReporter::report(text);
          if (onFailed) {
            onFailed(text);
          } else if (ended) {
            ended();
          }
        };
      };
      try {
        if (failure) throw std::runtime_error(*std::exchange(failure, std::nullopt));
        apply = job.work(*job.cancel);
      } catch (const std::bad_alloc&) {
        apply = failed("out of memory");
      } catch (const std::exception& e) {
        apply = failed(e.what());
      } catch (...) {
        apply = failed("unknown error in background work");
      }
    }
    // A cancel that arrives during the work wins over a finished result and over a failure, which
    // is then not reported.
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
  // Lowered after the step: if the step submits another job, the count goes 1, 2, 1 and
  // busyChanged stays silent.
  if (--pending_ == 0) emit busyChanged(false);
}

}  // namespace orvane
