// A whole viewer window on a preferences file of its own, with helpers to
// wait for the output pane and to collect the notices shown.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

#include "app_state.h"
#include "code_edit.h"
#include "large_text_view.h"
#include "line_number_gutter.h"
#include "main_window.h"
#include "notices.h"
#include "preferences.h"
#include "input_pane.h"
#include "output_pane.h"
#include "main_screen.h"

namespace orvane {

class ViewerTest : public testing::Test {
 protected:
  void SetUp() override { open(); }
  void TearDown() override { provider_.reset(); prefs_.reset(); }

  // Opens the window on the store file, after running `seed` on the store.
  void open(const std::function<void(Preferences&)>& seed = {}) {
    provider_.reset();
    Preferences::setPrefix(kPreferencesPrefix);
    prefs_ = std::make_unique<Preferences>(dir_.filePath("prefs.ini"));
    if (seed) seed(*prefs_);
    provider_ = buildProvider(prefs_.get());
    notices_.clear();
    QObject::connect(provider_->app()->notices(), &NoticeOverlay::noticeShown,
                     [this](NoticeKind kind, const QString& text) { notices_.push_back({kind, text}); });
    provider_->app()->showWhenReady();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(provider_->app()));
    settle();
  }

  MainScreen* screen() const { return provider_->app()->home(); }
  InputPane* input() const { return screen()->inputPane(); }
  OutputPane* output() const { return screen()->outputPane(); }
  ViewState* viewState() const { return provider_->viewState(); }
  AppTheme* theme() const { return provider_->theme(); }

  // Waits until the output pane has no work, no measurement running and none
  // due after a resize (under load a late resize would start a second one).
  void settle(int timeoutMs = 20000) {
    QElapsedTimer clock;
    clock.start();
    do {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      QTest::qWait(5);
    } while ((screen()->loading() || output()->busy() || output()->measuring() || output()->remeasurePending() ||
              output()->edit()->filling() || input()->edit()->filling()) &&
             clock.elapsed() < timeoutMs);
    QApplication::processEvents();
  }

  // Writes `doc` to a file of the test's folder and opens it as a user would.
  void openDocument(const QByteArray& doc, const QString& name = "doc.json") {
    const QString path = dir_.filePath(name);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(doc);
    file.close();
    ASSERT_TRUE(screen()->openFile(path));
    settle();
  }

  void setInput(const QString& text) {
    screen()->loadData(text);
    settle();
  }

  void query(const QString& text) {
    output()->queryField()->setText(text);
    output()->runSearchButton();
    settle();
  }

  QStringList noticeTexts(NoticeKind kind) const {
    QStringList list;
    for (const auto& [k, t] : notices_) {
      if (k == kind) list << t;
    }
    return list;
  }

  QTemporaryDir dir_;
  std::unique_ptr<Preferences> prefs_;
  std::unique_ptr<AppProvider> provider_;
  std::vector<std::pair<NoticeKind, QString>> notices_;
};

}  // namespace orvane
