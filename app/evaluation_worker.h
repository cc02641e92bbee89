// One background thread for the engine and the large conversions, so a long
// query or a big document never freezes the window. Jobs run one at a time,
// in order (the engine allows one evaluation at a time); each job returns
// the step that applies its result, which then runs on the UI thread.
//
//   worker.submit([text](const std::atomic<bool>& cancel) {
//     Value v = isJson(text);                     // worker thread
//     return [v] { pane->show(v); };              // UI thread
//   });
//   worker.cancel();   // sets the flag of every pending and running job
//
// A cancelled job's result is dropped; its `onCancelled` step runs instead.
// A job that throws is reported to the crash-report facility, and then its
// `onFailed` step runs with the error's text (the `onCancelled` step when it
// has none), so that no caller waits for it forever.
#pragma once

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace orvane {

class EvaluationWorker : public QObject {
  Q_OBJECT
 public:
  using Apply = std::function<void()>;
  using Work = std::function<Apply(const std::atomic<bool>& cancel)>;
  using Failed = std::function<void(const std::string& what)>;

  explicit EvaluationWorker(QObject* parent = nullptr);
  ~EvaluationWorker() override;

  void submit(Work work, Apply onCancelled = {}, Failed onFailed = {});
  void cancel();
  bool busy() const { return pending_ > 0; }
  // For tests of the failure path: the next job to run throws a
  // std::runtime_error with this text instead of doing its work.
  void failNextJob(std::string what);

 signals:
  void busyChanged(bool busy);

 private:
  struct Job {
    Work work;
    Apply onCancelled;
    Failed onFailed;
    std::shared_ptr<std::atomic<bool>> cancel;
  };
  void run();
  void finished(const Apply& apply);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  std::shared_ptr<std::atomic<bool>> running_;
  bool stopping_ = false;
  std::optional<std::string> failNext_;
  int pending_ = 0;  // UI thread only
  std::thread thread_;
};

}  // namespace orvane
