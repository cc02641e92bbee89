// The array, object, boolean, type and higher-order built-in functions,
// driven by the case files under cases/{arrays,objects,boolean,types,hof}.

#include "case_table.h"

INSTANTIATE_CASES(ArrayFunctionCases, "arrays");
INSTANTIATE_CASES(ObjectFunctionCases, "objects");
INSTANTIATE_CASES(BooleanFunctionCases, "boolean");
INSTANTIATE_CASES(TypeFunctionCases, "types");
INSTANTIATE_CASES(HofFunctionCases, "hof");

namespace orvane {
namespace {

// The case files compare a plain error's message, which cannot tell an
// absent message from an empty one; the text form can.
std::string plainErrorText(const char16_t* expression) {
  try {
    runWithEvaluationStack([&] { return Jsonata(expression).evaluate(Value()); });
  } catch (const PlainError& e) {
    return e.toString();
  }
  return "no error";
}

TEST(PlainErrorText, ErrorWithNullHasNoMessage) {
  EXPECT_EQ(plainErrorText(u"$error(null)"), "Exception");
  EXPECT_EQ(plainErrorText(u"$assert(false, null)"), "Exception");
}

TEST(PlainErrorText, MessagesFollowTheColon) {
  EXPECT_EQ(plainErrorText(u"$error()"), "Exception: Error");
  EXPECT_EQ(plainErrorText(u"$assert(false)"), "Exception: Assertion failed");
  EXPECT_EQ(plainErrorText(u"$error(\"\")"), "Exception: ");
}

}  // namespace
}  // namespace orvane
