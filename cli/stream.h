// --lines: each value of the input stream evaluated on its own, on every core.
//
//   StreamQuery query{expression, variables, limits, style, exitStatus};
//   int status = runLines(query, sourcesOf(options.files));
//
// This thread reads the sources in turn and cuts them into batches at line
// breaks (small ones first, so the first results come quickly, then up to
// kLargestBatch bytes; at once whenever the input has nothing more ready, so
// `tail -f` input gets each result as soon as its line arrives). Worker
// threads, one per usable core and each with an engine object of its own,
// read the values of a batch, evaluate them and write their results into the
// batch's text. A writer thread writes the batches in input order; at most
// kBatchesPerWorker batches per worker are in flight, which bounds memory
// whatever the input's size.
//
// A cut lands between two values unless a value spans the line break; the
// writer finds that out when the batch before ends inside a value, drops the
// results of the batch that started inside it and has it read again from
// that value on. The first error ends the run once everything before it is
// written: a value that is not JSON (exit 2, with its file, line and column),
// an evaluation error (its usual status; the value's line is named), an
// unreadable FILE (66) or the output (74).
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "input.h"
#include "options.h"
#include "output.h"
#include "orvane/value.h"

namespace orvane::cli {

struct StreamQuery {
  String expression;
  std::vector<Variable> variables;
  std::optional<std::chrono::milliseconds> timeout;
  OutputStyle style;
  bool exitStatus = false;  // -e: the last value's result sets the status
  std::optional<size_t> maxMemory;  // each value's evaluation budget, bytes
};

inline constexpr size_t kFirstBatch = size_t(4) << 10;
inline constexpr size_t kLargestBatch = size_t(512) << 10;
inline constexpr size_t kBatchesPerWorker = 3;

int runLines(const StreamQuery& query, const std::vector<Source>& sources);

// Threads that may run at once: the cores this process may use.
size_t usableCores();

}  // namespace orvane::cli
