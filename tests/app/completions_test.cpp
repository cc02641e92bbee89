// The query field's completions (keys at the path before the cursor,
// functions, variables) and the "Live" switch.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QCompleter>

#include "app_fixture.h"
#include "orvane/json.h"
#include "query_completer.h"

namespace orvane {
namespace {

// Checks the completions of the query field in two layers. The static functions contextAt, keysAt
// and variablesIn are called on bare strings and parsed values; after that a viewer window gets
// key presses, and the list it offers is compared. The fixture counts offeredChanged signals, so
// keys that should change the list are followed by one waitForOffer call before the next step. The
// last test follows live runs in the same way, waiting on livePending instead.
TEST(QueryCompleter, ContextBeforeTheCursor) {
  struct Case {
    QString query;
    QueryCompleter::Context::Kind kind;
    QString prefix;
    QStringList path;
  } cases[] = {
      {"", QueryCompleter::Context::keys, "", {}},
      {"Acc", QueryCompleter::Context::keys, "Acc", {}},
      {"Account.", QueryCompleter::Context::keys, "", {"Account"}},
      {"Account.Order[0].Pro", QueryCompleter::Context::keys, "Pro", {"Account", "Order"}},
      {"Account.Order[price > 2][0].", QueryCompleter::Context::keys, "", {"Account", "Order"}},
      {"`first name`.ci", QueryCompleter::Context::keys, "ci", {"first name"}},
      {"a.b.c.d", QueryCompleter::Context::keys, "d", {"a", "b", "c"}},
      {"$sum(orders.", QueryCompleter::Context::keys, "", {"orders"}},
      {"$x.", QueryCompleter::Context::keys, "", {}},  // a variable's keys are not known
      {"$su", QueryCompleter::Context::dollar, "$su", {}},
      {"1 + $", QueryCompleter::Context::dollar, "$", {}},
  };
  for (const Case& c : cases) {
    // The cursor goes in as the length of the query, so each case is completed at its end. In
    // "Account.Order[0].Pro" the index drops out of the path, which leaves Account and Order, and
    // Pro is the prefix.
    QueryCompleter::Context got = QueryCompleter::contextAt(c.query, int(c.query.size()));
    EXPECT_EQ(got.kind, c.kind) << c.query.toStdString();
    EXPECT_EQ(got.prefix, c.prefix) << c.query.toStdString();
    EXPECT_EQ(got.path, c.path) << c.query.toStdString();
  }
}

TEST(QueryCompleter, KeysLookThroughArraysAndAreCapped) {
  Value doc = parseJson(R"({"orders": [{"id": 1, "items": [{"sku": "a"}]}, {"id": 2, "note": "x",
                           "items": [[{"qty": 2}]]}], "name": "n", "first name": {"city": "c"}})");
  EXPECT_EQ(QueryCompleter::keysAt(doc, {}), QStringList({"orders", "name", "first name"}));
  // Keys are merged over the elements in order of first appearance: the first order gives id and
  // items, the second repeats both and adds only note.
  EXPECT_EQ(QueryCompleter::keysAt(doc, {"orders"}), QStringList({"id", "items", "note"}));
  // The second order holds its item one array deeper, so qty shows that nested arrays are looked
  // through as well.
  EXPECT_EQ(QueryCompleter::keysAt(doc, {"orders", "items"}), QStringList({"sku", "qty"}));
  EXPECT_EQ(QueryCompleter::keysAt(doc, {"first name"}), QStringList({"city"}));
  EXPECT_TRUE(QueryCompleter::keysAt(doc, {"missing"}).isEmpty());
  EXPECT_TRUE(QueryCompleter::keysAt(doc, {"name"}).isEmpty());
  // A wide document: the keys stop at the cap.
  Array rows;
  for (int i = 0; i < 20000; ++i) {
    Object row;
    // Row i has one key of its own, k0 to k19999, so merging equal keys cannot shorten the list
    // and the cap has to.
    row.set(Key(Utils::toString("k" + QString::number(i))), Value::integer(i));
    rows.push_back(Value::object(std::move(row)));
  }
  QStringList keys = QueryCompleter::keysAt(Value::array(std::move(rows)), {});
  EXPECT_EQ(keys.size(), QueryCompleter::kMaxKeys);
  EXPECT_EQ(keys.first(), "k0");
}

TEST(QueryCompleter, VariablesBoundEarlier) {
  // The names come in order of first binding, parameters included. $sum is called but not bound
  // here, the later uses of $a and $b add nothing, and the lone $ at the end is no name.
  EXPECT_EQ(QueryCompleter::variablesIn("($total := $sum(x); $f := function($a, $b) { $a + $b }; $"),
            QStringList({"$total", "$f", "$a", "$b"}));
  EXPECT_TRUE(QueryCompleter::variablesIn("$sum(a)").isEmpty());
}

class CompletionsTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    QObject::connect(output()->completer(), &QueryCompleter::offeredChanged, [this] { ++offers_; });
  }
  // The entries of the next offer after the last one seen.
  QStringList waitForOffer() {
    // Waits at most 300 turns of 10 ms, with the event loop running so that the signal can arrive.
    // An offer made while the keys were typed ends the wait at once; after a time-out the caller
    // gets the list as it stands.
    for (int i = 0; i < 300 && offers_ == seen_; ++i) QTest::qWait(10);
    // Catches up with the counter instead of adding one, so several signals from one burst of keys
    // count as a single offer.
    seen_ = offers_;
    return output()->completer()->offered();
  }
  int offers_ = 0;
  int seen_ = 0;
};

TEST_F(CompletionsTest, TypingADotOffersTheKeysThere) {
  setInput(R"({"Account": {"Name": "A", "Order": [{"Product": [{"Price": 1, "SKU": "x"}]}]}})");
  QLineEdit* field = output()->queryField();
  field->setFocus();
  QTest::keyClicks(field, "Account.Order.");
  EXPECT_EQ(waitForOffer(), QStringList({"Product"}));
  QTest::keyClicks(field, "Product.");
  EXPECT_EQ(waitForOffer(), QStringList({"Price", "SKU"}));
  // Typing on narrows the list; Enter takes the entry.
  QTest::keyClicks(field, "S");
  EXPECT_EQ(waitForOffer(), QStringList({"SKU"}));
  QAbstractItemView* popup = output()->completer()->completer()->popup();
  popup->setCurrentIndex(popup->model()->index(0, 0));
  QTest::keyClick(popup, Qt::Key_Return);
  EXPECT_EQ(field->text(), "Account.Order.Product.SKU");
}

TEST_F(CompletionsTest, CtrlSpaceOffersFunctionsVariablesAndQuotedKeys) {
  setInput(R"({"first name": "Ann", "age": 3})");
  QLineEdit* field = output()->queryField();
  field->setFocus();
  field->setText("($limit := 2; $su");
  QTest::keyClick(field, Qt::Key_Space, Qt::ControlModifier);
  QStringList offered = waitForOffer();
  EXPECT_TRUE(offered.contains("$sum(array)")) << offered.join(' ').toStdString();
  EXPECT_TRUE(offered.contains("$substring(str, start, length)"));
  EXPECT_FALSE(offered.contains("$limit"));
  QAbstractItemView* popup = output()->completer()->completer()->popup();
  // The row shows the whole signature, but taking it inserts the name and the opening bracket
  // only, which leaves the cursor where the argument goes.
  popup->setCurrentIndex(popup->model()->index(offered.indexOf("$sum(array)"), 0));
  QTest::keyClick(popup, Qt::Key_Return);
  EXPECT_EQ(field->text(), "($limit := 2; $sum(");
  field->setText("($limit := 2; $");
  QTest::keyClick(field, Qt::Key_Space, Qt::ControlModifier);
  // With a bare $ as prefix the bound variable comes ahead of the functions.
  EXPECT_EQ(waitForOffer().first(), "$limit");
  popup->hide();
  // A key that is not a plain name goes in with backticks.
  field->setText("fi");
  QTest::keyClick(field, Qt::Key_Space, Qt::ControlModifier);
  EXPECT_EQ(waitForOffer(), QStringList({"first name"}));
  popup->setCurrentIndex(popup->model()->index(0, 0));
  QTest::keyClick(popup, Qt::Key_Return);
  EXPECT_EQ(field->text(), "`first name`");
}

TEST_F(CompletionsTest, LiveRunsAsTypedWithoutNoticesAndIsRemembered) {
  QCheckBox* live = output()->liveSwitch();
  EXPECT_FALSE(live->isChecked()) << "off at first";
  setInput(R"({"a": {"b": [1, 2, 3]}})");
  screen()->actionCompact();
  settle();
  live->click();
  EXPECT_EQ(prefs_->getBool("liveQuery"), true);
  auto waitLive = [&] {
    for (int i = 0; i < 500 && output()->livePending(); ++i) QTest::qWait(10);
    settle();
  };
  QLineEdit* field = output()->queryField();
  field->setFocus();
  // Drops notices from the set-up, so the check for none at the end covers just the typed runs.
  notices_.clear();
  QTest::keyClicks(field, "a.b");
  waitLive();
  EXPECT_EQ(output()->text(), "[1,2,3]");
  // A query that does not parse yet: its error in place, and no notice.
  QTest::keyClicks(field, "[");
  waitLive();
  EXPECT_TRUE(output()->queryError().contains("Unexpected end of expression")) << output()->queryError().toStdString();
  QTest::keyClicks(field, "1]");
  waitLive();
  // The finished query is a.b[1]; indexes count from 0, so it picks 2 out of [1,2,3].
  EXPECT_EQ(output()->text(), "2");
  EXPECT_EQ(output()->queryError(), "");
  EXPECT_TRUE(notices_.empty());
  EXPECT_TRUE(output()->queryHistory().isEmpty()) << "live runs are not history";
  // Remembered across a restart.
  open();
  EXPECT_TRUE(output()->liveSwitch()->isChecked());
}

}  // namespace
}  // namespace orvane
