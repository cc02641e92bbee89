#include "notices.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

#include "palette.h"

namespace orvane {
namespace {

struct NoticeStyle {
  QString background;
  QString border;
  const char* mark;
};

// Banners look the same in both themes.
NoticeStyle styleFor(NoticeKind kind) {
  auto name = [](ColourRole role) { return sharedColourName(role); };
  switch (kind) {
    case NoticeKind::warning: return {name(ColourRole::warningBackground), name(ColourRole::warningBorder), "!"};
    case NoticeKind::alert: return {name(ColourRole::alertBackground), name(ColourRole::alertBorder), "\u2716"};
    case NoticeKind::information: break;
  }
  return {name(ColourRole::informationBackground), name(ColourRole::informationBorder), "i"};
}

// The text as the banner shows it: a very long one keeps its start and end,
// and runs without a space (URLs, queries, paths) get break opportunities,
// so the label wraps within the banner instead of being cut off.
QString shownText(const QString& text) {
  constexpr qsizetype kLongest = 400, kHead = 280, kTail = 100, kRun = 24;
  QString shown = text.size() > kLongest ? text.left(kHead) + " \u2026 " + text.right(kTail) : text;
  QString out;
  out.reserve(shown.size() + shown.size() / kRun);
  qsizetype run = 0;
  for (QChar c : shown) {
    run = c.isSpace() ? 0 : run + 1;
    if (run > kRun && !c.isLowSurrogate()) {
      out += QChar(0x200B);
      run = 1;
    }
    out += c;
  }
  return out;
}

}  // namespace

NoticeOverlay::NoticeOverlay(QWidget* host) : QWidget(host), host_(host) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 56, 0, 0);
  layout->setSpacing(6);
  layout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  host_->installEventFilter(this);
  fitToHost();
}

bool NoticeOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == host_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
    fitToHost();
  }
  return QWidget::eventFilter(watched, event);
}

int NoticeOverlay::bannerWidth() const {
  return qBound(280, host_->width() - 80, 460);
}

void NoticeOverlay::fitToHost() {
  setGeometry(host_->rect());
  // One width for all, so a stack of banners reads as one column.
  // A wrapped text's height follows from the width; the column's layout
  // would otherwise give the banner its one-line height and cut it off.
  for (QFrame* banner : findChildren<QFrame*>("noticeBanner", Qt::FindDirectChildrenOnly)) {
    banner->setFixedWidth(bannerWidth());
    banner->setFixedHeight(banner->layout()->totalHeightForWidth(bannerWidth()));
  }
  raise();
}

QStringList NoticeOverlay::texts() const {
  QStringList list;
  for (QLabel* label : findChildren<QLabel*>("noticeText")) list << label->property("noticeText").toString();
  return list;
}

void NoticeOverlay::showNotice(NoticeKind kind, const QString& text) {
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  // The same notice again replaces the one on show (and starts its time
  // afresh) instead of stacking copies.
  for (int i = layout->count() - 1; i >= 0; --i) {
    QWidget* shown = layout->itemAt(i)->widget();
    if (shown && shown->property("noticeKind").toInt() == int(kind) &&
        shown->property("noticeText").toString() == text) {
      layout->removeWidget(shown);
      delete shown;
    }
  }
  while (layout->count() >= kMaxBanners) {
    QWidget* oldest = layout->itemAt(0)->widget();
    layout->removeWidget(oldest);
    delete oldest;
  }
  NoticeStyle style = styleFor(kind);
  auto* banner = new QFrame(this);
  banner->setObjectName("noticeBanner");
  banner->setProperty("noticeKind", int(kind));
  banner->setProperty("noticeText", text);
  banner->setStyleSheet(QString("QFrame#noticeBanner { background: %1; border: 1px solid %2;"
                                " border-left: 4px solid %2; border-radius: 6px; }"
                                "QLabel { color: %3; background: transparent; border: none; }")
                            .arg(style.background, style.border,
                                 sharedColourName(ColourRole::noticeText)));
  auto* row = new QHBoxLayout(banner);
  row->setContentsMargins(12, 8, 14, 8);
  row->setSpacing(10);
  auto* mark = new QLabel(style.mark, banner);
  mark->setStyleSheet(QString("color: %1; font-weight: bold;").arg(style.border));
  auto* label = new QLabel(shownText(text), banner);
  label->setObjectName("noticeText");
  label->setProperty("noticeText", text);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  row->addWidget(mark, 0, Qt::AlignTop);
  row->addWidget(label, 1);
  layout->addWidget(banner, 0, Qt::AlignHCenter);
  fitToHost();
  show();

  auto* effect = new QGraphicsOpacityEffect(banner);
  effect->setOpacity(1.0);
  banner->setGraphicsEffect(effect);
  QTimer::singleShot(kShowMs, banner, [banner, effect] {
    auto* fade = new QPropertyAnimation(effect, "opacity", banner);
    fade->setDuration(kFadeMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    QObject::connect(fade, &QPropertyAnimation::finished, banner, &QObject::deleteLater);
    fade->start();
  });
  emit noticeShown(kind, text);
}

}  // namespace orvane
