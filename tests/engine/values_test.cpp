/*
 * Checks the value layer through its public calls: sharing between copies, object and array
 * storage, number and UTF-8 text, exception text, and the release of very deep or static
 * containers. The tests have no fixture or state in common, so their order doesn't matter. Several
 * of them change a copy, or drop the first holder, and then look at the other one, because shared
 * storage must not let a change or a release on one side show on the other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "orvane/jsonata_exception.h"
#include "orvane/text.h"
#include "orvane/value.h"

using namespace orvane;

// sameInstance compares identity, not content: an equal array built separately is a different
// instance. The size check fails if a new member makes Value larger than 16 bytes.
TEST(Values, CopiesShareInstances) {
  Value a = Value::array({Value::integer(1), Value::string(u"x")});
  Value b = a;
  EXPECT_TRUE(a.sameInstance(b));
  EXPECT_FALSE(a.sameInstance(Value::array({Value::integer(1), Value::string(u"x")})));
  EXPECT_EQ(sizeof(Value), 16u);
}

// Setting a key that exists replaces its value but keeps its place and the size. The sizes 8 and 9
// are neighbours and 100 is far larger, so lookup is tried on both short and long member lists.
TEST(Values, ObjectKeepsFirstPositionAndFindsKeysSmallAndLarge) {
  for (int n : {3, 8, 9, 100}) {
    Object o;
    for (int i = 0; i < n; ++i) o.set(Key(fromUtf8("k" + std::to_string(i))), Value::integer(i));
    o.set(Key(u"k0"), Value::string(u"again"));
    ASSERT_EQ(o.size(), size_t(n));
    EXPECT_EQ(o.at(0).key.view(), u"k0");
    EXPECT_EQ(o.find(u"k0")->asString(), u"again");
    // Starts at 1 because k0 now holds a string, on which the integer check would not hold.
    for (int i = 1; i < n; ++i) {
      const Value* v = o.find(Key(fromUtf8("k" + std::to_string(i))));
      ASSERT_NE(v, nullptr) << n << " " << i;
      EXPECT_EQ(v->asInteger(), i);
    }
    EXPECT_EQ(o.find(u"missing"), nullptr);
    // A copy (and an object built from it) finds the same members; the
    // original is unchanged by changes to the copy.
    Object copy = o;
    // With n = 3 the copy grows to 4 members while the first object stays at 3. The new member is
    // null on purpose: find gives a pointer to a null value for it, but nullptr for a key that is
    // absent.
    copy.set(Key(u"extra"), Value::null());
    Value held = Value::object(copy);
    ASSERT_EQ(held.asObject().size(), size_t(n) + 1);
    EXPECT_EQ(held.asObject().find(u"k0")->asString(), u"again");
    EXPECT_TRUE(held.asObject().find(u"extra")->isNull());
    EXPECT_EQ(o.find(u"extra"), nullptr);
  }
}

// Array keeps std::vector's meaning, also when a value added is one of its
// own items and the list has to grow under it.
TEST(Values, ArrayOperationsKeepTheirItems) {
  // Writes one mark per item so that a whole array compares as a short string: "_" for undefined,
  // the digits of an integer, "s" for anything else.
  auto texts = [](const Array& a) {
    std::string out;
    for (const Value& v : a) out += v.isUndefined() ? "_" : v.isInteger() ? std::to_string(v.asInteger()) : "s";
    return out;
  };
  Array a{Value::integer(1), Value::integer(2), Value::integer(3)};
  // a[0] is a reference into the array's own storage, so growth must not give up the old storage
  // before the item has been copied.
  for (int round = 0; round < 4; ++round) a.push_back(a[0]);  // grows while copying an item
  EXPECT_EQ(texts(a), "1231111");
  // Inserting the last item at index 1 turns "1231111" into "11231111"; items 2 and 3 of that,
  // "23", are then put in front, giving "2311231111". The source items shift during the insertion,
  // yet their old values must arrive.
  a.insert(a.begin() + 1, a.back());
  a.insert(a.begin(), a.begin() + 2, a.begin() + 4);  // a range of its own items
  EXPECT_EQ(texts(a), "2311231111");
  // Removing indices 1 to 3 leaves "2231111", and removing the first item leaves "231111".
  a.erase(a.begin() + 1, a.begin() + 4);
  a.erase(a.begin());
  EXPECT_EQ(texts(a), "231111");
  // Growing without a fill value adds undefined items, here two, and the next call adds one
  // string.
  a.resize(8);
  a.resize(9, Value::string(u"x"));
  EXPECT_EQ(texts(a), "231111__s");
  a.insert(a.end(), 2, Value::integer(7));
  a.pop_back();
  EXPECT_EQ(texts(a), "231111__s7");
  // The copy must keep its ten items when the first array is cleared. Index 10 is thus the first
  // one past the end, where at() throws.
  Array copy = a;
  a.clear();
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(texts(copy), "231111__s7");
  EXPECT_THROW(copy.at(10), std::out_of_range);
  Value held = Value::array(std::move(copy));
  EXPECT_EQ(texts(held.asArray()), "231111__s7");
  EXPECT_EQ(sizeof(Array), 16u);
}

// Interning the same text twice gives keys whose string values are one instance. A key made
// without the interner still equals them, since keys compare by content.
TEST(Values, InternerSharesKeys) {
  KeyInterner interner;
  Key a = interner.intern(u"name");
  Key b = interner.intern(u"name");
  EXPECT_TRUE(Value::string(a).sameInstance(Value::string(b)));
  EXPECT_EQ(a, Key(u"name"));
}

// Undefined turns into null at the top level, in an object member and in a nested array. Nothing
// is dropped, so indices and member order stay as they were.
TEST(Values, NormalizeResultReplacesUndefinedInPlace) {
  Object inner;
  inner.set(Key(u"u"), Value());
  inner.set(Key(u"n"), Value::integer(1));
  Value v = Value::array({Value(), Value::object(std::move(inner)),
                          Value::array({Value::integer(2), Value()})});
  Value r = normalizeResult(v);
  ASSERT_EQ(r.asArray().size(), 3u);
  EXPECT_TRUE(r.asArray()[0].isNull());
  const Object& o = r.asArray()[1].asObject();
  EXPECT_EQ(o.at(0).key.view(), u"u");
  EXPECT_TRUE(o.at(0).value.isNull());
  EXPECT_EQ(o.at(1).value.asInteger(), 1);
  EXPECT_TRUE(r.asArray()[2].asArray()[1].isNull());
  EXPECT_TRUE(normalizeResult(Value()).isNull());
}

// pointZero adds ".0" to whole numbers written in plain digits, as in "2.0" against "2"; it has no
// effect on exponent forms such as "1e+21". The rows on either side of the switch to exponents are
// 1e-6 and 1.5e-7 for small numbers, and about 1.2e20 and 1e21 for large ones.
TEST(Values, RealText) {
  struct Case { double x; bool pointZero; const char* text; };
  const Case cases[] = {
      {2.0, true, "2.0"},      {2.0, false, "2"},           {-0.0, true, "-0.0"},
      {100.0, true, "100.0"},  {2.5, true, "2.5"},          {0.1 + 0.2, false, "0.30000000000000004"},
      {1e21, true, "1e+21"},   {1.5e-7, true, "1.5e-7"},    {1e-6, true, "0.000001"},
      {123456789012345680000.0, true, "123456789012345680000.0"},
      {-1.25e300, false, "-1.25e+300"},
      {std::nan(""), true, "NaN"}, {-INFINITY, true, "-Infinity"},
  };
  for (const Case& c : cases) EXPECT_EQ(realText(c.x, c.pointZero), c.text) << c.text;
}

// Whole reals print without ".0", and negative zero loses its sign. Integers print exactly, while
// the real 2^63 prints the shortest digits that identify the double, padded with zeros, hence
// "9223372036854776000".
TEST(Values, NumberText) {
  EXPECT_EQ(numberText(Value::real(2.0)), "2");
  EXPECT_EQ(numberText(Value::real(-0.0)), "0");
  EXPECT_EQ(numberText(Value::real(1e21)), "1e+21");
  EXPECT_EQ(numberText(Value::real(1e20)), "100000000000000000000");
  EXPECT_EQ(numberText(Value::integer(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(numberText(Value::real(9223372036854775808.0)), "9223372036854776000");
}

// The literals are split after some hex escapes because an escape takes in all the hex digits that
// follow; "\x9F" joined to "e" would be read as one longer escape.
TEST(Values, Utf8RoundTripAndInvalidInput) {
  String s = fromUtf8("Stra\xC3\x9F" "e \xF0\x9F\x98\x80");
  EXPECT_EQ(s, u"Straße \U0001F600");
  EXPECT_EQ(toUtf8(s), "Stra\xC3\x9F" "e \xF0\x9F\x98\x80");
  EXPECT_EQ(fromUtf8("a\xFF" "b"), u"a\uFFFDb");
  // The first two bytes of a three-byte sequence give two replacement characters, one per byte. In
  // the other direction, a lone surrogate is written as the UTF-8 form of U+FFFD.
  EXPECT_EQ(fromUtf8("\xE2\x82"), u"\uFFFD\uFFFD");
  EXPECT_EQ(toUtf8(String(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

// A PlainError without a message prints only "Exception", with no colon after it.
TEST(Values, ExceptionTextForms) {
  EXPECT_EQ(JsonataException::unexpectedToken("!", 3).toString(),
            "JsonataException: S0201 - Unexpected token: ! at position 3 (token: \"!\")");
  EXPECT_EQ(JsonataException::unterminatedString(0).toString(),
            "JsonataException: S0101 - String literal not terminated at position 0");
  EXPECT_EQ(JsonataException::expectedToken(")", "eof", 2).message(), "Expected ')', found 'eof'");
  EXPECT_EQ(PlainError("boom").toString(), "Exception: boom");
  EXPECT_EQ(PlainError(std::nullopt).toString(), "Exception");
}

// Each named constructor's code, message and token field, and the text form
// with and without a token (a token that is empty still shows).
TEST(Values, NamedExceptionConstructors) {
  // The token is optional so that an exception without one can be told from one whose token is
  // empty.
  struct Row {
    JsonataException e;
    const char* code;
    const char* message;
    std::optional<std::string> token;
    const char* text;
  };
  const Row rows[] = {
      {JsonataException::unexpectedToken("]", 7), "S0201", "Unexpected token: ]", "]",
       "JsonataException: S0201 - Unexpected token: ] at position 7 (token: \"]\")"},
      {JsonataException::unexpectedToken("", 4), "S0201", "Unexpected token: ", "",
       "JsonataException: S0201 - Unexpected token:  at position 4 (token: \"\")"},
      {JsonataException::expectedToken("}", ";", 9), "S0202", "Expected '}', found ';'", ";",
       "JsonataException: S0202 - Expected '}', found ';' at position 9 (token: \";\")"},
      {JsonataException::unterminatedString(12), "S0101", "String literal not terminated",
       std::nullopt, "JsonataException: S0101 - String literal not terminated at position 12"},
      {JsonataException::unterminatedRegex(5), "S0302", "Regular expression not terminated",
       std::nullopt, "JsonataException: S0302 - Regular expression not terminated at position 5"},
      {JsonataException("D3001", "Unknown operator: **", -1), "D3001", "Unknown operator: **",
       std::nullopt, "JsonataException: D3001 - Unknown operator: ** at position -1"},
      {JsonataException("T1006", "x", 0, "f"), "T1006", "x", "f",
       "JsonataException: T1006 - x at position 0 (token: \"f\")"},
  };
  // what() must carry the same text as toString(). It is checked with EXPECT_STREQ because it is a
  // C string, for which EXPECT_EQ would compare addresses.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(row.e.code(), row.code);
    EXPECT_EQ(row.e.message(), row.message);
    EXPECT_EQ(row.e.token(), row.token);
    EXPECT_EQ(row.e.toString(), row.text);
    EXPECT_STREQ(row.e.what(), row.text);
  }
}

// Null, false, zero and empty containers are all real values; none of them may be taken for
// undefined.
TEST(Values, IsUndefinedOnlyForTheSentinel) {
  EXPECT_TRUE(isUndefined(Value()));
  EXPECT_TRUE(isUndefined(Value::undefined()));
  for (const Value& v : {Value::null(), Value::boolean(false), Value::integer(0), Value::real(0.0),
                         Value::string(u""), Value::array({}), Value::object()})
    EXPECT_FALSE(isUndefined(v));
}

// Wraps an integer in a million alternating objects and arrays. A destructor that called itself
// for the nested value would need stack space for each level and overflow.
TEST(Values, DeeplyNestedContainersAreFreedWithoutRecursion) {
  Value v = Value::integer(0);
  for (int i = 0; i < 1000000; ++i) {
    if (i % 2) {
      v = Value::array({std::move(v)});
    } else {
      Object o;
      o.set(Key(u"k"), std::move(v));
      v = Value::object(std::move(o));
    }
  }
  // The last round, i = 999999, makes an array, so the path down is array, object, array, and the
  // item reached is the object from round 999996.
  Value shared = v.asArray()[0].asObject().find(u"k")->asArray()[0];
  v = Value();  // the outer levels go; the shared inner part stays
  EXPECT_TRUE(shared.isObject());
}

// A static Value is released at exit, after the thread's thread_local
// objects are gone; freeing its containers must not need them.
TEST(Values, StaticContainersAreFreedAtExit) {
  // Runs in a child process, where a crash while statics are destroyed would spoil the expected
  // exit code 0. The warm-up value creates and frees containers before `kept` exists, so
  // per-thread state set up by that work is already there, and is gone again when `kept` is
  // destroyed.
  EXPECT_EXIT(
      {
        Value warmUp = Value::array({Value::array({Value::integer(1)})});
        warmUp = Value();
        static Value kept = Value::array({Value::array({Value::object()}), Value::object()});
        std::exit(kept.isArray() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
