/*
 * Edits one number, the megabytes a query may use, and turns the stored number into
 * EvaluationLimits. The dialog reads the store when it is built and writes it when OK is pressed;
 * Cancel leaves it as it was. The spin box and queryLimits both read through storedBudgetMB, so
 * they apply the same lower bound.
 */
#include "preferences_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "preferences.h"

namespace orvane {

namespace {

constexpr qint64 kMB = qint64(1) << 20;

int defaultBudgetMB() { return int(std::min<qint64>(qint64(defaultMemoryBudget()) / kMB, INT_MAX)); }

// The stored budget within what the spin box offers.
int storedBudgetMB(const Preferences* prefs) {
  std::optional<qint64> stored = prefs->getInt(PreferencesDialog::kMaxMemoryKey);
  if (!stored) return defaultBudgetMB();
  // A stored 8 becomes 16, and a number above INT_MAX becomes INT_MAX before the cast.
  return int(std::clamp<qint64>(*stored, PreferencesDialog::kSmallestBudgetMB, INT_MAX));
}

}  // namespace

PreferencesDialog::PreferencesDialog(Preferences* prefs, QWidget* parent)
    : QDialog(parent), prefs_(prefs) {
  setObjectName("preferencesDialog");
  setWindowTitle("Preferences");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  maxMemory_ = new QSpinBox(this);
  maxMemory_->setObjectName(kMaxMemoryKey);
  maxMemory_->setRange(kSmallestBudgetMB, std::max(defaultBudgetMB() * 2, kSmallestBudgetMB));
  maxMemory_->setSuffix(" MB");
  // The range has to be set first: setValue clamps to it, and a new spin box ends at 99.
  maxMemory_->setValue(storedBudgetMB(prefs));
  form->addRow("Memory for a query:", maxMemory_);
  layout->addLayout(form);
  auto* hint = new QLabel(QString("A query that would build more stops with an error. "
                                  "The default is half of this machine's memory (%1 MB).")
                              .arg(defaultBudgetMB()),
                          this);
  hint->setWordWrap(true);
  layout->addWidget(hint);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    // Saving comes before accept so that a slot on accepted already reads the new budget.
    save();
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

PreferencesDialog* PreferencesDialog::open(Preferences* prefs, QWidget* parent) {
  if (parent) {
    for (auto* open : parent->findChildren<PreferencesDialog*>(Qt::FindDirectChildrenOnly)) {
      // A closed dialog can still be a child until its deferred delete runs, so hidden ones are
      // passed over.
      if (open->isVisible()) {
        open->raise();
        open->activateWindow();
        return open;
      }
    }
  }
  auto* dialog = new PreferencesDialog(prefs, parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->show();
  return dialog;
}

void PreferencesDialog::save() {
  prefs_->setInt(kMaxMemoryKey, maxMemory_->value());
  prefs_->sync();
}

EvaluationLimits PreferencesDialog::queryLimits(const Preferences* prefs) {
  EvaluationLimits limits;
  // With nothing stored, maxMemoryBytes keeps the value EvaluationLimits starts with; a stored 16
  // gives 16777216 bytes.
  if (prefs && prefs->getInt(kMaxMemoryKey)) limits.maxMemoryBytes = size_t(storedBudgetMB(prefs)) * kMB;
  return limits;
}

}  // namespace orvane
