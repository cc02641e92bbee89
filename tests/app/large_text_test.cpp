// The pieces that hold large outputs: texts written in slices, the sparse
// line index of a large text, and compact line heights.
#include <gtest/gtest.h>

#include <QList>

#include "convert/actions.h"
#include "large_text_view.h"
#include "line_measure.h"
#include "render_bytes.h"
#include "orvane/json.h"

namespace orvane {
namespace {

// Orders with nested customers, items, empty containers and texts that need
// escapes; objects of more than eight members; a big array of scalars.
Value sampleDocument() {
  // The document is built as text and parsed, so the escapes inside the raw strings reach the
  // parser as JSON escapes, not as C++ ones, and the writer has to escape them again.
  std::string text = R"({"orders": [)";
  for (int i = 0; i < 300; ++i) {
    if (i) text += ",";
    text += R"({"id": )" + std::to_string(i) + R"(, "customer": {"name": "C\n\"q\" \u00e9 )" +
            std::to_string(i % 7) + R"(", "tags": []}, "items": [)";
    // An order gets i % 4 items: orders 0, 4 and 8 have an empty array, order 3 has three items
    // with commas between them.
    for (int k = 0; k < i % 4; ++k) {
      if (k) text += ",";
      text += R"({"sku": "S-)" + std::to_string(k) + R"(", "qty": )" + std::to_string(k + 1) +
              R"(, "price": 1.5, "ok": true, "none": null, "more": {}})";
    }
    // The total always has a fraction: order 2 gets 6.25.
    text += R"(], "total": )" + std::to_string(i * 3) + ".25}";
  }
  // Ten members, the last under a key with a tab, so keys need escapes as well as values.
  text += R"(], "wide": {"a": 1, "b": 2, "c": 3, "d": 4, "e": 5, "f": 6, "g": 7, "h": 8, "i": [9], "j\t": "x"},)";
  // Containers that close several levels at once, where a writer that stops between values can
  // lose its place.
  text += R"( "nested": [[[1, [2, []]], {"k": [{"l": {"m": [3]}}]}]], "numbers": [)";
  for (int i = 0; i < 2000; ++i) text += (i ? "," : "") + std::to_string(i);
  text += "]}";
  return parseJson(text);
}

TEST(RenderBytes, SlicedTextIsTheWholeText) {
  // Query results may hold Undefined, in arrays and as member values.
  Object withUndefined;
  // A default Value is Undefined, which parsed JSON cannot contain, so this object is put together
  // by hand.
  withUndefined.set(Key(u"gone"), Value());
  withUndefined.set(Key(u"kept"), Value::array(Array{Value(), Value::null(), Value::integer(1)}));
  // Deeper than the writer splits: the levels below are written whole.
  Value deep = parseJson("[1, {\"k\": [2, 3]}]");
  // Each turn puts the old value in the middle of a new array, so after the 200 levels are
  // entered, every one still has an "s" to write on the way out.
  for (int i = 0; i < 200; ++i) deep = Value::array(Array{Value::integer(i), deep, Value::string(u"s")});
  const Value documents[] = {
      sampleDocument(), deep, parseJson("[]"), parseJson("{}"), parseJson("\"just text\""),
      parseJson("[[], {}, [[]], {\"a\": {}}]"), parseJson("42.5"),
      parseJson("[12345678901234567890, {\"tiny\": -1e-400}]"),
      Value::array(Array{Value::object(withUndefined), Value(), Value::string(u"x")}),
  };
  // The unsliced renderText is the reference: wherever the slices end, the joined bytes have to
  // match it.
  for (const Value& doc : documents) {
    for (ActionButton action : {ActionButton::beautify, ActionButton::compact}) {
      const std::string whole = renderText(doc, action);
      // The size counts values, not bytes. A slice of 1 stops as often as possible, while small
      // documents fit whole into the larger sizes.
      for (size_t slice : {size_t(1), size_t(2), size_t(5), size_t(64), size_t(1000), kRenderSliceNodes}) {
        QByteArray text = renderBytes(doc, action, slice);
        ASSERT_EQ(text.toStdString(), whole) << "slices of " << slice << " values, "
                                             << (action == ActionButton::beautify ? "beautify" : "compact");
      }
    }
  }
}

// A text that comes out as one of the given texts is that text, shared (the
// same bytes in memory); any difference, early, late or in the length,
// gives the rendered text of its own, whatever the slices.
TEST(RenderBytes, ATextEqualToAGivenOneIsShared) {
  const Value doc = sampleDocument();
  const QByteArray compact = QByteArray::fromStdString(renderText(doc, ActionButton::compact));
  const QByteArray pretty = QByteArray::fromStdString(renderText(doc, ActionButton::beautify));
  // The text comes in by value and is detached by the write, so the caller's bytes stay as they
  // were. The new byte always differs from the old one (an 'x' becomes 'y'), and the length does
  // not change.
  auto changedAt = [](QByteArray text, qsizetype at) {
    text[at] = text[at] == 'x' ? 'y' : 'x';
    return text;
  };
  struct Case {
    const char* name;
    ActionButton action;
    // Copies of a QByteArray share their buffer, so these entries point at the same bytes as
    // compact and pretty. The row built from constData() and a size owns a buffer of its own, and
    // the result must share that one.
    std::vector<QByteArray> sameAs;
    int shared;  // index into sameAs, or -1
  } cases[] = {
      {"the compact text", ActionButton::compact, {compact}, 0},
      {"the pretty text", ActionButton::beautify, {pretty}, 0},
      {"the second of two", ActionButton::beautify, {compact, pretty}, 1},
      {"the first of two", ActionButton::compact, {compact, pretty}, 0},
      {"a copy, not the same buffer", ActionButton::compact, {QByteArray(compact.constData(), compact.size())}, 0},
      {"the other format", ActionButton::compact, {pretty}, -1},
      {"a line end more", ActionButton::compact, {compact + "\n"}, -1},
      {"a byte less", ActionButton::compact, {compact.left(compact.size() - 1)}, -1},
      {"the first byte changed", ActionButton::compact, {changedAt(compact, 0)}, -1},
      {"the middle changed", ActionButton::beautify, {changedAt(pretty, pretty.size() / 2)}, -1},
      {"the last byte changed", ActionButton::compact, {changedAt(compact, compact.size() - 1)}, -1},
      {"both differ, at other places", ActionButton::compact,
       {changedAt(compact, 10), changedAt(compact, compact.size() / 2)}, -1},
      {"an empty text", ActionButton::compact, {QByteArray()}, -1},
  };
  for (const Case& c : cases) {
    // Small slices make a given text match for many slices before it differs, as with a changed
    // last byte; the result must then still hold the part that matched.
    for (size_t slice : {size_t(1), size_t(7), kRenderSliceNodes}) {
      const QByteArray text = renderBytes(doc, c.action, slice, c.sameAs);
      EXPECT_TRUE(text == (c.action == ActionButton::compact ? compact : pretty)) << c.name << ", slice " << slice;
      // Equal content is not enough here, so addresses are compared. constData() does not detach,
      // so asking does not change the answer. With shared at -1 no index matches, and the result
      // must have a buffer apart from all given texts.
      for (size_t i = 0; i < c.sameAs.size(); ++i) {
        EXPECT_EQ(text.constData() == c.sameAs[i].constData(), int(i) == c.shared) << c.name << ", slice " << slice;
      }
    }
  }
}

// XML must come out as renderText writes it, and an action without a format gives no bytes at all.
TEST(RenderBytes, OtherFormatsAsRenderText) {
  const Value doc = parseJson(R"({"a": [1, {"b": "x"}]})");
  EXPECT_EQ(renderBytes(doc, ActionButton::xml).toStdString(), renderText(doc, ActionButton::xml));
  EXPECT_TRUE(renderBytes(doc, ActionButton::none).isEmpty());
}

// Line `i` as a plain split finds it.
QList<QByteArray> plainLines(const QByteArray& text) {
  // Splitting keeps empty parts: "a\n" gives "a" and an empty last line, and an empty text gives
  // one empty line. One CR is taken off a line's end, so "x\r\ny" gives "x" and "y".
  QList<QByteArray> lines = text.split('\n');
  for (QByteArray& line : lines) {
    if (line.endsWith('\r')) line.chop(1);
  }
  return lines;
}

TEST(LargeTextIndex, EveryLineAsASplitFindsIt) {
  QByteArray many;
  // Every third line ends in CR LF and the others in LF, so both kinds of line end meet in one
  // text.
  for (int i = 0; i < 1000; ++i) many += "line " + QByteArray::number(i) + (i % 3 ? "\n" : "\r\n");
  QByteArray longLines;
  for (int i = 0; i < 40; ++i) {
    // Every fifth line has 9000 bytes and the others 0 to 2, so very long lines stand right beside
    // tiny ones.
    longLines += QByteArray(i % 5 == 0 ? 9000 : i % 3, char('a' + i % 26)) + "\n";
    // Two more empty lines after every seventh line give runs of line ends with nothing between
    // them.
    if (i % 7 == 0) longLines += "\n\n";
  }
  const QByteArray texts[] = {"", "a", "a\n", "\n\n", "x\r\ny", many, longLines, many + longLines + many,
                              QByteArray(10000, 'y'), "a\n" + QByteArray(10000, 'z'),
                              QByteArray(5000, 'q') + "\r\nend\r\n"};
  for (const QByteArray& text : texts) {
    auto large = LargeText::make(text);
    const QList<QByteArray> expected = plainLines(text);
    // The count is asserted first, since the loop below asks for lines by the indexes of the
    // expected list.
    ASSERT_EQ(large->lineCount(), expected.size()) << text.left(40).toStdString();
    qsizetype longest = 0;
    for (qsizetype i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(large->line(i).toByteArray(), expected[i]) << "line " << i;
      longest = std::max(longest, expected[i].size());
    }
    // The longest line may be overstated by one but never understated: 5000 bytes before a CR LF
    // may be reported as 5000 or 5001.
    EXPECT_GE(large->longestLine, longest);
    EXPECT_LE(large->longestLine, longest + 1) << "a CR before the line end may count";
    EXPECT_EQ(large->bytes, text);
  }
}

TEST(LineHeightsList, UniformUntilALineDiffers) {
  LineHeights h;
  EXPECT_TRUE(h.isEmpty());
  for (int i = 0; i < 5; ++i) h.append(14);
  ASSERT_EQ(h.size(), 5);
  EXPECT_EQ(h[4], 14);
  // The first height that differs must leave the five before it at 14, and the 14 after it must
  // not be taken for 42.
  h.append(42);
  h.append(14);
  ASSERT_EQ(h.size(), 7);
  const qreal expected[] = {14, 14, 14, 14, 14, 42, 14};
  for (qsizetype i = 0; i < h.size(); ++i) EXPECT_EQ(h[i], expected[i]) << i;
  h.clear();
  EXPECT_TRUE(h.isEmpty());
  // After clear() the next height starts afresh, with nothing left of the earlier 14 or 42.
  h.append(20);
  EXPECT_EQ(h[0], 20);

  // Ten million lines of one height, made in one call; the last index must answer like the first.
  LineHeights uniform = LineHeights::uniform(10000000, 16.5);
  EXPECT_EQ(uniform.size(), 10000000);
  EXPECT_EQ(uniform[9999999], 16.5);
}

}  // namespace
}  // namespace orvane
