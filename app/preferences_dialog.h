// The preferences dialog: the memory budget of a query, in MB, stored under
// "maxMemoryMB". Without a stored value a query may use the engine's
// default, half of the machine's memory.
//
//   auto* dialog = PreferencesDialog::open(prefs, window);   // non-blocking
//   connect(dialog, &QDialog::accepted, [=] { pipeline->setQueryLimits(
//       PreferencesDialog::queryLimits(prefs)); });
#pragma once

#include <QDialog>

#include "orvane/limits.h"

class QSpinBox;

namespace orvane {

class Preferences;

class PreferencesDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr const char* kMaxMemoryKey = "maxMemoryMB";
  // The smallest budget the dialog offers; a smaller stored one is raised to it.
  static constexpr int kSmallestBudgetMB = 16;

  PreferencesDialog(Preferences* prefs, QWidget* parent = nullptr);
  // Opens the dialog (deleted on close; the one already open is raised).
  static PreferencesDialog* open(Preferences* prefs, QWidget* parent);
  // The bounds a query runs within, from the stored preferences.
  static EvaluationLimits queryLimits(const Preferences* prefs);

 private:
  void save();

  Preferences* prefs_;
  QSpinBox* maxMemory_;
};

}  // namespace orvane
