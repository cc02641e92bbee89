// Every output format from its descriptor, on the real window: its toolbar
// button, what pressing it shows (the same text as the format's own writer,
// also when the viewer writes a large value in slices), and the name and
// bytes that Save writes.
#include <QFile>
#include <QToolButton>

#include "app_fixture.h"
#include "convert/output_format.h"
#include "orvane/json.h"
#include "render_bytes.h"

namespace orvane {
namespace {

TEST_F(ViewerTest, EachFormatComesFromItsDescriptor) {
  const QString input = R"({"a": [1, {"b": null}], "c": "x<y", "d": []})";
  const Value value = parseJson(input.toStdString());
  ASSERT_FALSE(outputFormats().empty());
  for (const OutputFormat& format : outputFormats()) {
    SCOPED_TRACE(std::string(format.name));
    EXPECT_EQ(outputFormat(format.action), &format);
    EXPECT_EQ(outputFormatNamed(format.name), &format);
    auto* button = screen()->findChild<QToolButton*>(QString::fromUtf8(format.buttonName));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QString::fromUtf8(format.label));
    EXPECT_EQ(button->toolTip(), QString::fromUtf8(format.tip));

    setInput(input);
    button->click();
    settle();
    EXPECT_EQ(viewState()->action(), format.action);
    EXPECT_TRUE(button->isChecked());
    const std::string text = format.text(value);
    EXPECT_EQ(output()->text().toStdString(), text);
    // Written a value or two per slice, the text is the same.
    EXPECT_EQ(renderBytes(value, format.action, 1).toStdString(), text);

    QString suggested;
    const QString path = dir_.filePath("saved");
    screen()->setSaveDialog([&](const QString& name) {
      suggested = name;
      return path;
    });
    screen()->actionSave();
    EXPECT_EQ(suggested, QString::fromUtf8(format.saveName));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll().toStdString(), text + "\n");
  }
  EXPECT_EQ(outputFormat(ActionButton::none), nullptr);
  EXPECT_EQ(outputFormat(ActionButton::empty), nullptr);
  EXPECT_EQ(std::string(savedFormat(ActionButton::none).saveName), "formatter.json");
}

}  // namespace
}  // namespace orvane
