/*
 * Gives the viewer static helpers that convert between Qt texts and the core library's types,
 * judge the size of a value, and show notices. The three overlay messages go through notice, which
 * logs the text and then shows it on the registered overlay if there is one. That overlay pointer
 * is the only state kept here.
 */
#include "utils.h"

#include <QPointer>
#include <QSysInfo>
#include <vector>

#include "convert/debug_log.h"
#include "notices.h"

namespace orvane {
namespace {

// A QPointer turns null when the overlay is destroyed, so notice can test it without being told.
QPointer<NoticeOverlay>& overlay() {
  static QPointer<NoticeOverlay> o;
  return o;
}

}  // namespace

bool Utils::fewNodes(const Value& v, size_t limit, size_t longestText) {
  size_t seen = 0;
  // An explicit stack rather than recursion, so deep nesting cannot exhaust the call stack. It
  // points into `v`, which must not change meanwhile.
  std::vector<const Value*> stack{&v};
  while (!stack.empty()) {
    const Value* at = stack.back();
    stack.pop_back();
    if (++seen > limit) return false;
    // A container's size is known before its items: a document's array of
    // millions is judged at once, not pushed item by item first.
    if (at->isArray()) {
      // Nodes seen, nodes waiting and the new items together must fit: with a limit of 10, an
      // array of 10 items makes 1 + 0 + 10 = 11 and fails before anything is pushed.
      if (seen + stack.size() + at->asArray().size() > limit) return false;
      for (const Value& item : at->asArray()) stack.push_back(&item);
    } else if (at->isObject()) {
      if (seen + stack.size() + at->asObject().size() > limit) return false;
      for (const auto& member : at->asObject()) stack.push_back(&member.value);
    } else if (at->isString() && at->asString().size() > longestText) {
      return false;
    }
  }
  return true;
}

Value Utils::isJson(const QString& text) {
  QByteArray utf8 = text.toUtf8();
  // The view borrows the buffer of `utf8`, which must stay alive through the call.
  return orvane::isJson(std::string_view(utf8.constData(), size_t(utf8.size())));
}

Value Utils::searchJsonata(const QString& expression, const Value& data) {
  SearchOutcome outcome = orvane::searchJsonata(toString(expression), data);
  // A warning does not replace the result, which is returned either way.
  if (outcome.warning) overlayWarnMessage(QString::fromStdString(*outcome.warning));
  return outcome.result;
}

QString Utils::getPlatformName() {
#if defined(Q_OS_MACOS)
  return "macOS";
#elif defined(Q_OS_WIN)
  return "Windows";
#elif defined(Q_OS_LINUX)
  return "Linux";
#else
  return QSysInfo::productType();
#endif
}

bool Utils::isDesktop() {
#if defined(Q_OS_MACOS) || defined(Q_OS_WIN) || defined(Q_OS_LINUX)
  return true;
#else
  return false;
#endif
}

void Utils::setNoticeOverlay(NoticeOverlay* o) { overlay() = o; }

void Utils::notice(NoticeKind kind, const QString& text) {
  log("Utils", "notice " + text);
  if (overlay()) overlay()->showNotice(kind, text);
}

void Utils::overlayWarnMessage(const QString& text) { notice(NoticeKind::warning, text); }
void Utils::overlayInfoMessage(const QString& text) { notice(NoticeKind::information, text); }
void Utils::overlayAlertMessage(const QString& text) { notice(NoticeKind::alert, text); }

void Utils::log(const char* tag, const QString& message) {
  // When logging is off the conversion is skipped too, though callers have already built the
  // message.
  if constexpr (kDebugLogEnabled) debugLog(tag, message.toStdString());
}

}  // namespace orvane
