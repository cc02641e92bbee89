// The find bar of a pane: Ctrl+F (the platform's Find key) opens it over
// whatever the pane shows. Typing searches at once (case-insensitive unless
// "Aa" is on; "W" whole words; ".*" a regular expression), every match is
// highlighted, the label says "n of m", Enter / Shift+Enter and F3 /
// Shift+F3 go to the next / previous match, Escape closes the bar.
//
//   FindBar* bar = new FindBar(parent);
//   bar->attach(edit, large, tree, [pane] { return pane->findTarget(); });
//   bar->open();                   // shows the bar, focuses its field
//   bar->setOptions({"price"});    // searches
//   bar->countText();              // "1 of 12"
//
// In the text box and the large-text view the search runs on a pool
// thread (TextSearch): the first match shows as soon as it is found and
// the count grows while the rest is searched. In the tree view the bar
// filters: rows whose key or value matches stay, with their ancestors.
#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "text_search.h"

class QLabel;
class QLineEdit;
class QToolButton;

namespace orvane {

class CodeEdit;
class JsonTreeView;
class LargeTextView;

class FindBar : public QWidget {
  Q_OBJECT
 public:
  enum class Target { text, large, tree };

  explicit FindBar(QWidget* parent = nullptr);
  ~FindBar() override;

  void attach(CodeEdit* edit, LargeTextView* large, JsonTreeView* tree,
              std::function<Target()> activeTarget);

  void open();
  void close();
  void next();
  void previous();
  void setOptions(const FindOptions& options);
  FindOptions options() const;
  // Searches again: the text on show or the view changed.
  void refresh();

  QLineEdit* field() const { return field_; }
  QString countText() const;
  qint64 matchCount() const { return total_; }
  qint64 currentIndex() const { return current_; }
  // A search is running or due (typing, a changed text).
  bool searching() const { return searching_ || again_.isActive(); }
  const std::vector<TextMatch>& matches() const { return matches_; }

 signals:
  void opened();
  void closed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void search();
  void stop();
  // Stops the search and forgets its matches and marks.
  void dropMatches();
  void received(TextSearch::Progress& progress);
  void treeFiltered(qint64 matches);
  void go(qint64 index);
  void showCurrent();
  void updateMarks();
  void updateCount();
  QToolButton* toggle(const QString& name, const QString& text, const QString& tip);

  CodeEdit* edit_ = nullptr;
  LargeTextView* large_ = nullptr;
  JsonTreeView* tree_ = nullptr;
  std::function<Target()> activeTarget_;
  Target target_ = Target::text;

  QLineEdit* field_;
  QToolButton* case_;
  QToolButton* word_;
  QToolButton* regex_;
  QLabel* count_;
  QTimer again_;

  std::shared_ptr<TextSearch> running_;
  std::vector<TextMatch> matches_;
  qint64 total_ = 0;
  qint64 current_ = -1;
  bool searching_ = false;
  QString error_;
};

}  // namespace orvane
