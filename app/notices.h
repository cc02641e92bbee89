// Notification banners over the main window: warning (orange), information
// and alert (red). New banners stack below the older ones; each fades out
// after a few seconds; the same notice again replaces its banner rather
// than stacking a copy. The overlay lets clicks through.
//
//   NoticeOverlay overlay(window);          // covers `window`
//   overlay.showNotice(NoticeKind::warning, "Invalid Json Text");
//   overlay.texts();                        // texts on show, oldest first
#pragma once

#include <QStringList>
#include <QWidget>

#include "utils.h"

namespace orvane {

class NoticeOverlay : public QWidget {
  Q_OBJECT
 public:
  explicit NoticeOverlay(QWidget* host);

  void showNotice(NoticeKind kind, const QString& text);
  QStringList texts() const;

  static constexpr int kShowMs = 3500;
  static constexpr int kFadeMs = 600;
  static constexpr int kMaxBanners = 4;

 signals:
  void noticeShown(orvane::NoticeKind kind, const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fitToHost();
  int bannerWidth() const;
  QWidget* host_;
};

}  // namespace orvane
