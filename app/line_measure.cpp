#include "line_measure.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QTextLayout>
#include <QTimer>

#include "utils.h"

namespace orvane {
namespace {

// Lines end at LF, CR, or CR LF.
qsizetype countLines(const QString& text) {
  qsizetype lines = 1;
  for (qsizetype i = 0; i < text.size(); ++i) {
    QChar c = text[i];
    if (c == '\n') {
      ++lines;
    } else if (c == '\r') {
      ++lines;
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  return lines;
}

}  // namespace

LineHeights LineHeights::uniform(qsizetype count, qreal height) {
  LineHeights h;
  h.count_ = std::max<qsizetype>(count, 0);
  h.height_ = height;
  return h;
}

void LineHeights::append(qreal height) {
  if (varied_.isEmpty() && (count_ == 0 || height == height_)) {
    height_ = height;
    ++count_;
    return;
  }
  if (varied_.isEmpty()) varied_ = QVector<qreal>(count_, height_);
  varied_.append(height);
}

void LineHeights::clear() {
  count_ = 0;
  height_ = 0;
  varied_ = QVector<qreal>();
}

LineMeasure::LineMeasure(ViewState* viewState, QObject* parent) : QObject(parent), viewState_(viewState) {}

qreal LineMeasure::lineHeight(const QFont& font) {
  QTextLayout layout(QStringLiteral("X"), font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLeadingIncluded(true);
  line.setLineWidth(1000);
  layout.endLayout();
  return line.height();
}

int LineMeasure::visualLines(QStringView text, const QFont& font, const QTextOption& option,
                             qreal wrapWidth) {
  QTextLayout layout(text.toString(), font);
  layout.setTextOption(option);
  layout.beginLayout();
  int lines = 0;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLeadingIncluded(true);
    line.setLineWidth(wrapWidth);
    ++lines;
  }
  layout.endLayout();
  return std::max(lines, 1);
}

void LineMeasure::start(const QString& text, const QFont& font, const QTextOption& option,
                        qreal wrapWidth, ActionButton action) {
  abandon();
  Utils::log("TextfieldLinenumber",
             QString("_getListTop---, %1, mounted: true").arg(QString::fromStdString(enumText(action))));
  heights_.clear();
  if (text.isNull() || text.isEmpty()) {
    emit finished(heights_);
    return;
  }
  running_ = true;
  text_ = text;
  font_ = font;
  wrapWidth_ = std::max<qreal>(wrapWidth, 1);
  option_ = option;
  option_.setTextDirection(Qt::LeftToRight);
  tabStop_ = option.tabStopDistance();
  action_ = action;
  lineHeight_ = lineHeight(font);
  QFontMetricsF metrics(font);
  charWidth_ = metrics.horizontalAdvance(QLatin1Char('M'));
  fixedPitch_ = option.wrapMode() != QTextOption::NoWrap && QFontInfo(font).fixedPitch() &&
                qFuzzyCompare(charWidth_, metrics.horizontalAdvance(QLatin1Char('i')));
  position_ = 0;
  uniform_ = false;
  lineCount_ = countLines(text);
  quint64 generation = generation_;
  QTimer::singleShot(0, this, [this, generation] { step(generation); });
}

void LineMeasure::startUniform(qsizetype lines, qreal height, ActionButton action) {
  abandon();
  Utils::log("TextfieldLinenumber",
             QString("_getListTop---, %1, mounted: true").arg(QString::fromStdString(enumText(action))));
  heights_.clear();
  if (lines <= 0) {
    emit finished(heights_);
    return;
  }
  running_ = true;
  uniform_ = true;
  action_ = action;
  lineHeight_ = height;
  lineCount_ = lines;
  quint64 generation = generation_;
  QTimer::singleShot(0, this, [this, generation] { step(generation); });
}

void LineMeasure::abandon() {
  ++generation_;
  running_ = false;
  text_.clear();
}

bool LineMeasure::fitsPlainly(QStringView line) const {
  if (!fixedPitch_) return false;
  qreal x = 0;
  for (QChar c : line) {
    ushort u = c.unicode();
    if (u == '\t') {
      if (tabStop_ <= 0) return false;
      x = (std::floor(x / tabStop_) + 1) * tabStop_;
    } else if (u >= 0x20 && u < 0x7F) {
      x += charWidth_;
    } else {
      return false;
    }
    if (x > wrapWidth_ - 1) return false;
  }
  return true;
}

void LineMeasure::step(quint64 generation) {
  if (generation != generation_) return;
  while (uniform_ ? heights_.size() < lineCount_ : position_ <= text_.size()) {
    if (viewState_->movingDivider() || viewState_->action() != action_) {
      complete();
      return;
    }
    if (uniform_) {
      heights_.append(lineHeight_);
    } else {
      qsizetype end = position_;
      while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r') ++end;
      QStringView line = QStringView(text_).mid(position_, end - position_);
      int visual = line.isEmpty() || fitsPlainly(line) ? 1 : visualLines(line, font_, option_, wrapWidth_);
      heights_.append(lineHeight_ * visual);
      position_ = end + 1;
      if (end < text_.size() && text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n') {
        ++position_;
      }
    }
    qsizetype done = heights_.size();
    bool last = done == lineCount_;
    if (done % kProgressEvery == 0 || last) {
      viewState_->setProcessing(double(done) / double(lineCount_) * 100.0);
      if (last) {
        QTimer::singleShot(0, this, [this, generation] {
          if (generation == generation_) complete();
        });
      } else {
        QTimer::singleShot(0, this, [this, generation] { step(generation); });
      }
      return;
    }
  }
  complete();
}

void LineMeasure::complete() {
  running_ = false;
  text_.clear();
  Utils::log("TextfieldLinenumber", QString("listTopLEN: %1, maxWidth: %2, %3")
                                        .arg(heights_.size())
                                        .arg(wrapWidth_ + 64)
                                        .arg(QString::fromStdString(enumText(action_))));
  ++generation_;
  emit finished(heights_);
}

}  // namespace orvane
