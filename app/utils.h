// Viewer-wide helpers: JSON detection and queries on Qt texts, the platform,
// notices and the debug log.
//
//   Value v = Utils::isJson(text);                  // Undefined when not JSON
//   Utils::overlayWarnMessage("Invalid Json Text"); // orange banner
//   Utils::log("WayScreen", "---Beautify");         // silent in release builds
//   if (Utils::isDesktop()) ...
#pragma once

#include <QString>
#include <cstdint>

#include "convert/actions.h"
#include "orvane/value.h"

namespace orvane {

class NoticeOverlay;

enum class NoticeKind { warning, information, alert };

class Utils {
 public:
  static Value isJson(const QString& text);
  // Runs the query synchronously and shows its warning, if any.
  static Value searchJsonata(const QString& expression, const Value& data);
  // Whether `v` has at most `limit` nodes, none of them a text longer than
  // `longestText` units (counting stops at the limit): whether it is cheap
  // to free or to write on the UI thread.
  static bool fewNodes(const Value& v, size_t limit, size_t longestText = SIZE_MAX);

  // "Linux", "Windows", "macOS", or the operating system's own name.
  static QString getPlatformName();
  static bool isDesktop();

  // Banners over the main window; without one (tests of single widgets) the
  // text goes to the debug log only.
  static void overlayWarnMessage(const QString& text);
  static void overlayInfoMessage(const QString& text);
  static void overlayAlertMessage(const QString& text);
  static void setNoticeOverlay(NoticeOverlay* overlay);

  static void log(const char* tag, const QString& message);

  static String toString(const QString& text) {
    return String(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
  }
  static QString toQString(StringView text) {
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
  }

 private:
  static void notice(NoticeKind kind, const QString& text);
};

}  // namespace orvane
