// The colour roles: each has a colour in both theme files, and the error
// marks of every widget share one red.
#include <gtest/gtest.h>

#include <QLabel>

#include "app_fixture.h"
#include "external_data_screen.h"
#include "palette.h"

namespace orvane {
namespace {

TEST(Palette, EveryRoleHasAColourInBothThemes) {
  for (int role = 0; role < kColourRoles; ++role) {
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
      EXPECT_TRUE(colour(ColourRole(role), mode).isValid()) << "role " << role << " in mode " << int(mode);
    }
  }
  EXPECT_NE(colour(ColourRole::code, ThemeMode::light), colour(ColourRole::code, ThemeMode::dark));
  for (ColourRole shared : {ColourRole::error, ColourRole::current, ColourRole::currentText, ColourRole::hint,
                            ColourRole::alertBorder}) {
    EXPECT_EQ(colour(shared, ThemeMode::light), colour(shared, ThemeMode::dark)) << int(shared);
  }
}

// A failed fetch, an alert notice and a query error are all in the one red.
TEST_F(ViewerTest, FailuresShareOneRed) {
  const QString red = sharedColourName(ColourRole::error);
  ExternalDataScreen fetcher;
  fetcher.fetch("ftp://127.0.0.1/x");
  EXPECT_TRUE(fetcher.findChild<QLabel*>("fetchStatus")->styleSheet().contains(red));
  EXPECT_EQ(sharedColourName(ColourRole::alertBorder), red);
  setInput(R"({"a": 1})");
  query("$count(");
  EXPECT_TRUE(output()->queryError().contains(red)) << output()->queryError().toStdString();
}

}  // namespace
}  // namespace orvane
